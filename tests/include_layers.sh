#!/bin/sh
# Every include of the system's own headers points down the layers:
#   wire/                         the DNS wire, includes nothing else
#   query/ request records        the context, the parsed request, the parser
#   answer/, then reverse/        the writers
#   query/dispatcher, zone_test, request_state  the one place that calls the writers
#   server/                       the loops and the process
#   tools/, status/, checkconf/   the programs beside the server
# Prints each include that points up and fails if there is one.
set -eu
cd "$1"
status=0
check() {  # files, then the folders (or files) they may include from
  files=$1
  shift
  for file in $files; do
    grep -o '^#include "[^"]*"' "$file" | sed 's/^#include "//; s/"$//' | while read -r included; do
      allowed=no
      for below in "$@"; do
        case $included in
          "$below"*) allowed=yes ;;
        esac
      done
      case $included in
        lumafendns_config.h) allowed=yes ;;
      esac
      if [ "$allowed" = no ]; then
        echo "$file includes $included"
        echo up >"$marks"
      fi
    done
  done
}
marks=$(mktemp)
trap 'rm -f "$marks"' EXIT
records=$(ls query/*.h query/*.cpp | grep -v -e '^query/dispatcher\.' -e '^query/zone_test\.' -e '^query/request_state\.h$')
check "$(ls wire/*)" wire/
check "$records" wire/ query/answer_context.h query/dns_cookie.h query/exact_question.h query/host_address.h \
  query/kept_quirks.h query/parsed_request.h query/query_records.h query/question_parser.h \
  query/type_table.h
check "$(ls answer/*)" wire/ query/answer_context.h query/dns_cookie.h query/exact_question.h query/host_address.h \
  query/kept_quirks.h query/parsed_request.h query/query_records.h query/type_table.h answer/
check "$(ls reverse/*)" wire/ query/answer_context.h query/dns_cookie.h query/exact_question.h query/host_address.h \
  query/kept_quirks.h query/parsed_request.h query/query_records.h query/type_table.h answer/ reverse/
check "$(ls query/dispatcher.* query/zone_test.* query/request_state.h)" wire/ query/ answer/ reverse/
check "$(ls server/*)" wire/ query/ answer/ reverse/ server/ status_format/
check "$(ls status_format/*)" status_format/ server/regular_file.h server/server_paths.h
if [ -s "$marks" ]; then status=1; fi
exit $status
