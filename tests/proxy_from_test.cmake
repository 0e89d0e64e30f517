# What the build makes of LUMAFENDNS_PROXY_FROM: the table's entries for a
# well-formed list, and the reason for a malformed one (configure then
# fails). Run as: cmake -DSOURCE=<source dir> -P proxy_from_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/ProxyFrom.cmake)

set(failures 0)
# list | count | entries, or "!" and the start of the reason.
set(cases
  "|0|"
  " |0|"
  "127.0.0.1|1|{0x7f000001u, 32u}"
  "10.0.0.0/8, 127.0.0.2 ,192.0.2.128/25|3|{0xa000000u, 8u}, {0x7f000002u, 32u}, {0xc0000280u, 25u}"
  "0.0.0.0/0|1|{0x0u, 0u}"
  "255.255.255.255/32|1|{0xffffffffu, 32u}"
  "10.0.0.1/8|!|\"10.0.0.1/8\" has bits set beyond"
  "192.0.2.129/25|!|\"192.0.2.129/25\" has bits set beyond"
  "256.0.0.1|!|\"256.0.0.1\": 256 is not an octet"
  "1.2.3|!|\"1.2.3\" is not an IPv4 address"
  "1.2.3.4.5|!|\"1.2.3.4.5\" is not an IPv4 address"
  "1.2.3.4/33|!|\"1.2.3.4/33\": a prefix length is 0 to 32"
  "1.2.3.4/|!|\"1.2.3.4/\" is not"
  "1.2.3.4/08|!|\"1.2.3.4/08\" is not"
  "01.2.3.4|!|\"01.2.3.4\" is not"
  "::1|!|\"::1\" is not"
  "localhost|!|\"localhost\" is not"
  "1.2.3.4,|!|\"\" is not"
  ",1.2.3.4|!|\"\" is not"
  "1.2.3.4,,1.2.3.5|!|\"\" is not"
  "1.2.3.4 1.2.3.5|!|\"1.2.3.4 1.2.3.5\" is not"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 list)
  list(GET fields 1 want_count)
  list(GET fields 2 want)
  lumafendns_proxy_table("${list}" count entries error)
  if(want_count STREQUAL "!")
    string(FIND "${error}" "${want}" at)
    if(NOT at EQUAL 0)
      message(SEND_ERROR "[${list}]: reason \"${error}\", not \"${want}...\"")
    endif()
  elseif(NOT error STREQUAL "" OR NOT count EQUAL want_count OR NOT entries STREQUAL want)
    message(SEND_ERROR "[${list}]: ${count} [${entries}] \"${error}\", not ${want_count} [${want}]")
  endif()
endforeach()
# The semicolon is CMake's list separator, and no separator here.
lumafendns_proxy_table("1.2.3.4;5.6.7.8" count entries error)
if(NOT error STREQUAL "the entries are separated by commas")
  message(SEND_ERROR "[1.2.3.4;5.6.7.8]: \"${error}\"")
endif()
