// The cost of one request: through the dispatcher for each kind of answer,
// and through the whole request path as the service loop drives it (job,
// the kept context, dispatcher, status update and write), without the
// socket calls:
// a write per request as the paced loop does, or per 64 as the unpaced.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "answer/truncated_answer.h"
#include "query/dispatcher.h"
#include "query/dns_cookie.h"
#include "server/request_path.h"
#include "server/settings.h"
#include "server/shared_status.h"
#include "server/status_writer.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

// Every allocation of the program is counted. (GCC takes the replaced
// operators' malloc and free for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lumafendns;

std::vector<std::uint8_t> Query(const std::string& dotted, std::uint16_t type) {
  std::vector<std::uint8_t> query{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  std::size_t start = 0;
  while (start <= dotted.size()) {
    const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
    query.push_back(static_cast<std::uint8_t>(dot - start));
    query.insert(query.end(), dotted.begin() + static_cast<long>(start),
                 dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  query.insert(query.end(), {0, static_cast<std::uint8_t>(type >> 8),
                             static_cast<std::uint8_t>(type), 0, 1});
  return query;
}

const char* kDomain = "example.com";
const char* kHost = "192.0.2.1";
constexpr AddressBytes kClient{198, 51, 100, 7};

void Report(benchmark::State& state, std::uint64_t allocationsBefore) {
  state.counters["allocs/request"] = benchmark::Counter(
      static_cast<double>(gAllocations.load() - allocationsBefore),
      benchmark::Counter::kAvgIterations);
}

void DispatchQuery(benchmark::State& state, const std::vector<std::uint8_t>& query) {
  const ReceiveBuffer buffer = ReceiveBuffer::Holding(query);
  // One context for every request, as the server keeps it: its first
  // request, which makes its buffer and records, is not measured.
  AnswerContext context(kAnswerBufferSize);
  std::strcpy(context.domainName.data(), kDomain);
  std::strcpy(context.hostAddress.data(), kHost);
  context.clientAddress = kClient;
  context.requestLength = static_cast<std::int32_t>(query.size());
  GetDNSAnser(context, buffer);
  const std::uint64_t before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetDNSAnser(context, buffer));
    benchmark::DoNotOptimize(context.GetAnswerLength());
  }
  Report(state, before);
}

void Dispatcher(benchmark::State& state, const std::string& name, std::uint16_t type) {
  DispatchQuery(state, Query(name, type));
}

std::uint32_t BenchCookieClock() { return 1700000000; }

// An A query whose OPT record carries a COOKIE option with a server cookie
// made for kClient a minute ago, under a fixed secret and clock: valid, and
// echoed as it came.
std::vector<std::uint8_t> CookieQuery() {
  SetCookieSecret(SipKey{});
  SetCookieClock(BenchCookieClock);
  std::vector<std::uint8_t> query = Query("example.com", 1);
  query[11] = 1;  // one additional record
  const ClientCookie client{1, 2, 3, 4, 5, 6, 7, 8};
  const ServerCookie server = MakeServerCookie(CookieSecret(), client, BenchCookieClock() - 60, kClient);
  query.insert(query.end(), {0, 0, 41, 0x04, 0xD0, 0, 0, 0, 0, 0, 28, 0, 10, 0, 24});
  query.insert(query.end(), client.begin(), client.end());
  query.insert(query.end(), server.begin(), server.end());
  return query;
}

// The A answer to a query with a valid server cookie.
void DispatcherWithCookie(benchmark::State& state) { DispatchQuery(state, CookieQuery()); }

// The unpaced loop's read of the same query before its rate check: whether
// its server cookie proves its client's address.
void ProvesClientAddressRead(benchmark::State& state) {
  const std::vector<std::uint8_t> query = CookieQuery();
  const ReceiveBuffer buffer = ReceiveBuffer::Holding(query);
  if (!ProvesClientAddress(buffer, query.size(), kClient)) {
    state.SkipWithError("the server cookie does not prove the client's address");
    return;
  }
  const std::uint64_t before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ProvesClientAddress(buffer, query.size(), kClient));
  }
  Report(state, before);
}

BENCHMARK_CAPTURE(Dispatcher, A, std::string("example.com"), 1);
BENCHMARK_CAPTURE(Dispatcher, NS, std::string("example.com"), 2);
BENCHMARK_CAPTURE(Dispatcher, MX, std::string("mail.example.com"), 15);
BENCHMARK_CAPTURE(Dispatcher, SOA, std::string("example.com"), 6);
BENCHMARK_CAPTURE(Dispatcher, PTR, std::string("1.2.0.192.in-addr.arpa"), 12);
BENCHMARK_CAPTURE(Dispatcher, Failure, std::string("example.org"), 1);
BENCHMARK(DispatcherWithCookie);
BENCHMARK(ProvesClientAddressRead);

void DropAnswer(void*, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  benchmark::DoNotOptimize(answer);
  benchmark::DoNotOptimize(length);
}

long PeakResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The rcode and answer count of the answer handed to it.
struct AnswerKind {
  int rcode = -1;
  int answers = -1;
};

void TakeKind(void* place, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  auto& kind = *static_cast<AnswerKind*>(place);
  if (length < 12) return;
  kind.rcode = answer[3] & 0x0F;
  kind.answers = answer[6] << 8 | answer[7];
}

// Settings of their own, a real status file and a mix of queries, for the
// request-path benchmarks. Each query is checked once to get its own kind
// of answer, so that the mix measures the writers it names.
struct RequestPathRig {
  RequestPathRig() {
    std::strcpy(settings.domainName.data(), kDomain);
    std::strcpy(settings.hostAddress.data(), kHost);
    std::strcpy(settings.port.data(), "53");
    settings.statusFile = ::fdopen(::mkstemp(path), "wb");
    struct Mixed {
      std::vector<std::uint8_t> query;
      AnswerKind kind;
    };
    for (const Mixed& mixed : {Mixed{Query("example.com", 1), {0, 1}},
                               Mixed{Query("example.com", 2), {0, 1}},
                               Mixed{Query("mail.example.com", 15), {0, 1}},
                               Mixed{Query("example.com", 6), {0, 1}},
                               Mixed{Query("1.2.0.192.in-addr.arpa", 12), {0, 1}},
                               Mixed{Query("example.org", 1), {5, 0}}}) {
      buffers.push_back(ReceiveBuffer::Holding(mixed.query));
      lengths.push_back(static_cast<std::int32_t>(mixed.query.size()));
      AnswerKind got;
      ServeDatagram(settings, status, buffers.back(), lengths.back(), sockaddr_in{}, -1,
                    AnswerSink{TakeKind, &got});
      if (got.rcode != mixed.kind.rcode || got.answers != mixed.kind.answers) {
        std::fprintf(stderr, "query %zu of the mix got rcode %d with %d answers\n",
                     buffers.size(), got.rcode, got.answers);
        std::exit(1);
      }
    }
    StartStatusRecord(status, settings);
  }
  RequestPathRig(const RequestPathRig&) = delete;
  RequestPathRig& operator=(const RequestPathRig&) = delete;
  ~RequestPathRig() {
    if (settings.statusFile != nullptr) std::fclose(settings.statusFile);
    std::remove(path);
  }
  void Serve(std::size_t i) {
    ServeDatagram(settings, status, buffers[i % buffers.size()], lengths[i % lengths.size()],
                  sockaddr_in{}, -1, AnswerSink{DropAnswer});
  }

  ServerSettings settings;
  char path[29] = "/tmp/lumafendns-bench-XXXXXX";
  std::vector<ReceiveBuffer> buffers;
  std::vector<std::int32_t> lengths;
  StatusRecord status;
};

// The request path with a real status file, for a mix of queries.
void RequestPath(benchmark::State& state) {
  RequestPathRig rig;
  const std::uint64_t before = gAllocations.load();
  const long peakBefore = PeakResidentKiB();
  std::size_t i = 0;
  for (auto _ : state) {
    rig.Serve(i++);
    WriteStatusRecord(rig.status, rig.settings);
  }
  Report(state, before);
  state.counters["peak RSS KiB"] = static_cast<double>(PeakResidentKiB());
  state.counters["peak RSS growth KiB"] = static_cast<double>(PeakResidentKiB() - peakBefore);
}

// The same mix as the unpaced loop serves it: one status write for every
// batch of 64 datagrams.
void BatchedRequestPath(benchmark::State& state) {
  RequestPathRig rig;
  const std::uint64_t before = gAllocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    rig.Serve(i++);
    if (i % 64 == 0) WriteStatusRecord(rig.status, rig.settings);
  }
  Report(state, before);
}

// The workers' shared status record: each thread is a worker publishing
// its counts after a batch, as the unpaced loop does, with the status write
// that it does itself or leaves to the one writing. The time is one
// publication's, as the worker sees it: with several, none waits for
// another's write.
std::unique_ptr<RequestPathRig> gSharedRig;
std::unique_ptr<SharedStatus> gShared;
void SharedStatusPublish(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gSharedRig = std::make_unique<RequestPathRig>();
    gShared = std::make_unique<SharedStatus>(gSharedRig->status, gSharedRig->settings,
                                             static_cast<unsigned>(state.threads()));
  }
  StatusRecord counts{};
  for (auto _ : state) {
    counts.totalCount += 64;
    counts.addressCount += 64;
    gShared->Publish(static_cast<unsigned>(state.thread_index()), counts);
  }
  if (state.thread_index() == 0) {
    gShared.reset();
    gSharedRig.reset();
  }
}

BENCHMARK(RequestPath);
BENCHMARK(SharedStatusPublish)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
// A million requests, to show that memory does not grow with them.
BENCHMARK(RequestPath)->Name("RequestPath/million")->Iterations(1000000);
BENCHMARK(BatchedRequestPath);

}  // namespace

BENCHMARK_MAIN();
