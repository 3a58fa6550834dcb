// Bytes per second of each program's send path into a do-nothing port backend, against a bare table-lookup loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bitpump.h"
#include "config_format.h"
#include "kxload.h"

namespace {

// The fixed seed gives every benchmark the same bytes on every run. Bits 16 to 23 of the state are
// taken because the low bits of such a generator repeat after very few steps; the multiplication
// wraps at 32 bits by design.
void fill(std::uint8_t* buffer, std::size_t size) {
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    buffer[i] = static_cast<std::uint8_t>(x >> 16);
  }
}

// The least a BIT byte can cost: one lookup and one store.
void Baseline_TableLookupAndStore(benchmark::State& state) {
  std::vector<std::uint8_t> in(kTransferBlockSize), out(kTransferBlockSize);
  fill(in.data(), in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = BitReverseTable[in[i]];
    // Nothing reads the output, so the compiler could drop the lookups; exposing the pointer and
    // clobbering memory force the stores in each pass.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(Baseline_TableLookupAndStore);

// Shared body for both senders. The globals are set before the loop, so the setup is not timed.
void kxload_block(benchmark::State& state, void (*sender)(std::uint8_t)) {
  fill(kxload::transfer_buffer, kTransferBlockSize);
  kxload::card.base = 0x300;
  kxload::send_byte = sender;
  for (auto _ : state) {
    kxload::send_block(kTransferBlockSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBlockSize));
}

void Kxload_ReversingSender(benchmark::State& state) { kxload_block(state, kxload::send_reversed); }
void Kxload_DirectSender(benchmark::State& state) { kxload_block(state, kxload::send_direct); }
BENCHMARK(Kxload_ReversingSender);
BENCHMARK(Kxload_DirectSender);

// The globals must be set first: block_size starts at 0, and send_block(1) would then return at
// once, timing an empty call. The base has no effect on the rate, as the null backend ignores the
// port.
void bitpump_block(benchmark::State& state, bool is_bit) {
  fill(bitpump::block_buffer, kTransferBlockSize);
  bitpump::card.base = 0x300;
  bitpump::block_size = kTransferBlockSize;
  bitpump::is_bit = is_bit;
  for (auto _ : state) {
    bitpump::send_block(bitpump::kFirstPosition);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBlockSize));
}

void Bitpump_ReversingLoop(benchmark::State& state) { bitpump_block(state, true); }
void Bitpump_DirectLoop(benchmark::State& state) { bitpump_block(state, false); }
BENCHMARK(Bitpump_ReversingLoop);
BENCHMARK(Bitpump_DirectLoop);

// Prints each send path's rate as a share of the baseline's after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Runs without a byte rate are skipped, and a repeated name keeps its last rate.
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = rates_.find("Baseline_TableLookupAndStore");
    // A filter may leave the baseline out; then there is nothing to divide by and no table is
    // printed.
    if (base == rates_.end() || base->second <= 0) return;
    std::printf("\nsend path                         MB/s     share of the baseline\n");
    // Rows come in name order. A path at 500 MB/s against a baseline of 1000 shows 0.50.
    for (const auto& [name, rate] : rates_)
      std::printf("%-30s %8.1f     %5.2f\n", name.c_str(), rate / 1e6, rate / base->second);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
