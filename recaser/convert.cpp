#include "recaser/convert.h"

#include <optional>
#include <string>

#include "recaser/conversion.h"
#include "recaser/conversion_thread.h"
#include "recaser/scanner.h"

namespace recaser {

ConversionResult ConvertText(shared::TextInput& source, shared::ByteSink& sink,
                             std::string_view sink_name, WorkingTable& table,
                             const shared::ConversionSettings& settings, shared::Reporter& reporter,
                             const ProgressFunction& progress, const OwnSpellings* own_spellings,
                             const KeepSpellings* keep) {
  // One latch for the run: a failed read, write or console write ends the
  // input at its next refill, so the scanner comes to an end soon.
  shared::FailureLatch latch;
  source.ShareLatch(&latch);
  IdentifierConverter converter(table, settings, reporter.console());
  converter.SetOwnSpellings(own_spellings);
  converter.SetKeep(keep);
  // A conversion keeps every length, so a declaration's place in the source
  // is its place in the output.
  std::optional<DeclarationsKept> kept;
  if (own_spellings != nullptr && own_spellings->sites != nullptr && !own_spellings->sites->empty())
    kept.emplace(sink, *own_spellings->sites, converter, table, settings);
  // A text longer than the output buffer is converted on two threads.
  ConversionThread thread(kept ? static_cast<shared::ByteSink&>(*kept) : sink, sink_name, converter,
                          reporter, progress, latch);
  shared::TextOutput output;
  output.ShareLatch(&latch);
  output.Open(thread, std::string(sink_name));
  SourceScanner scanner(source, output, converter, settings);
  thread.Attach(scanner, output);
  struct Context {
    const ProgressFunction& progress;
    shared::Reporter& reporter;
    shared::FailureLatch& latch;
  } context{progress, reporter, latch};
  if (progress) {
    scanner.SetProgress(
        [](void* p, std::uint64_t count) {
          auto& c = *static_cast<Context*>(p);
          if (c.latch.failed()) return;  // no progress once the run has failed
          c.progress(count);
          const shared::Status console = c.reporter.ConsoleStatus();
          if (!console.ok()) c.latch.Record(console);
        },
        &context);
  }
  scanner.Run();
  // Conversion ends at a Ctrl-Z; it and every byte after it are kept.
  for (auto rest = source.Peek(); !rest.empty(); rest = source.Peek()) {
    output.PutBytes(rest);
    source.Consume(rest.size());
  }
  ConversionResult result;
  result.line_count = scanner.LineCount();
  const bool whole = !latch.failed();
  // With the thread, the rest goes to it; without, it is written here.
  const ConversionThread::Failure failure = thread.Finish();
  output.Drain();
  switch (failure) {
    case ConversionThread::Failure::None:
      result.failed_at_end = whole && latch.failed();
      break;
    case ConversionThread::Failure::AtEnd:
      result.failed_at_end = whole;
      break;
    case ConversionThread::Failure::Earlier:
      result.failed_at_end = false;
      break;
  }
  result.status = latch.status();
  source.ShareLatch(nullptr);
  return result;
}

}  // namespace recaser
