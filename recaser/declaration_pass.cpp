#include "recaser/declaration_pass.h"

#include <string_view>
#include <utility>
#include <vector>

#include "recaser/declarations.h"
#include "recaser/plan.h"
#include "recaser/source_tree.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/platform.h"
#include "shared/settings.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

constexpr int kStdin = 0;

// The one name of a file however a run spells its path (a full path; on
// DOS in lower case, as names are case-insensitive there).
std::string FileKey(std::string path) {
  if (shared::kDosRules)
    for (char& c : path) c = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(c)));
  return path;
}

// The same for a source as the run names it; `directory` is the current one.
std::string Key(const std::string& path, const std::string& directory) {
  return path == kStandardInput ? path : FileKey(shared::ExpandPath(path, directory));
}

}  // namespace

void DeclarationPass::Run(const CommandLine& line,
                          std::span<const shared::ConversionSettings> line_settings,
                          bool skip_existing, WorkingTable& table, FilePipeline* pipeline) {
  // A run never changes its current directory: it is asked for once.
  directory_ = shared::CurrentDirectory();
  // The sources as the run will name them; a walk is done afresh, as this
  // pass keeps nothing of it for the run.
  const Plan plan(line.UnixMode() ? Naming::AsWritten : Naming::Full,
                  skip_existing ? OutputKind::FmtFile : OutputKind::None, line.options.recursive,
                  directory_,
                  RealFileSystem([](const std::string& root) { return FindPascalSources(root); }),
                  line_settings);
  std::size_t last_spec = 0;
  for (std::size_t index = 0; index < line.arguments.size(); ++index)
    if (line.arguments[index].kind == ArgumentKind::FileSpec) last_spec = index;
  for (std::size_t index = 0; index < line.arguments.size(); ++index) {
    const Argument& argument = line.arguments[index];
    const shared::ConversionSettings& here = line_settings[index];
    const shared::ConversionSettings* selected = &here;
    if (select_ && argument.kind == ArgumentKind::Filter)
      selected = select_(std::string(kStandardInput), index, here);
    switch (argument.kind) {
      case ArgumentKind::Switch:
        break;
      case ArgumentKind::Filter:
        if (!stdin_read_ && selected != nullptr) {
          stdin_read_ = true;
          shared::TextInput input;
          input.OpenDescriptor(kStdin, "standard input");
          for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
            stdin_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            input.Consume(chunk.size());
          }
          shared::TextInput memory;
          memory.OpenMemory({reinterpret_cast<const std::uint8_t*>(stdin_.data()), stdin_.size()});
          // Its include directives name files from the current directory.
          const DeclaredNames names =
              reader_.Find(memory, *selected, shared::ExpandPath(kStandardInput, directory_));
          AddPostedScans(table);
          AddNames(std::string(kStandardInput), names, table);
        }
        break;
      case ArgumentKind::FileSpec: {
        std::vector<Job> jobs = plan.Expand(argument.text, index).jobs;
        std::erase_if(jobs, [](const Job& job) { return job.skip == SkipReason::WalkFailed; });
        AddSources(jobs, skip_existing, table, pipeline, index < last_spec);
        break;
      }
    }
  }
  AddPostedScans(table);
  if (scans_ != nullptr) {
    scans_.reset();
    // What the helpers' names took is free now, in heaps of their own.
    shared::ReleaseFreeHeap();
  }
  declared_.LearnInto(table);
  ran_ = true;
  others_ = {nullptr, declared_.RunSpellings(), nullptr};
  for (auto& [key, source] : sources_) {
    source.sites.Finish();
    source.own = source.index != kNotRead ? declared_.SpellingsOf(source.index) : others_;
    if (!source.sites.empty()) source.own.sites = &source.sites;
  }
}

void DeclarationPass::AddNames(const std::string& key, const DeclaredNames& names,
                               const WorkingTable& table) {
  Source& source = sources_[key];
  source.index = declared_.FileCount();
  std::vector<bool> unlike_first;
  declared_.AddFile(names, table, &unlike_first);
  // The places of the declarations, each in the file it stands in: an
  // included file keeps those made in the context that includes it. In the
  // source itself, a declaration spelled as its first one comes out so
  // without being kept.
  std::vector<Source*> files{&source};
  for (const std::string& path : names.IncludedFiles()) files.push_back(&sources_[FileKey(path)]);
  const auto kept = [&](std::size_t i, std::uint32_t file) {
    return names.Offset(i) != kNoSite && (file != 0 || unlike_first[i]);
  };
  std::vector<std::size_t> counts(files.size(), 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t file = names.FileOf(i);
    if (kept(i, file)) ++counts[file];
  }
  for (std::size_t file = 0; file < files.size(); ++file) files[file]->sites.Reserve(counts[file]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t file = names.FileOf(i);
    if (kept(i, file)) files[file]->sites.Add(names.Offset(i), names[i]);
  }
}

void DeclarationPass::AddSources(const std::vector<Job>& jobs, bool skip_existing,
                                 const WorkingTable& table, FilePipeline* pipeline, bool more) {
  if (StartScans(more || jobs.size() > 1)) {
    for (const Job& source : jobs) {
      std::string key;
      if (const shared::ConversionSettings* selected = Admit(source, skip_existing, key))
        PostScan(source, *selected, std::move(key), table);
    }
    return;
  }
  // This pass writes nothing, so a source read ahead is as it will be read.
  std::vector<std::string> inputs;
  for (const Job& source : jobs) inputs.push_back(source.input);
  ReadAhead ahead(pipeline, std::move(inputs));
  for (const Job& source : jobs) {
    FilePipeline::Job* read = ahead.Next();
    AddSource(source, skip_existing, table, read);
    ahead.Recycle(read);
  }
}

const shared::ConversionSettings* DeclarationPass::Admit(const Job& source, bool skip_existing,
                                                         std::string& key) const {
  const std::string& path = source.input;
  const shared::ConversionSettings* selected =
      select_ ? select_(path, source.argument, source.settings) : &source.settings;
  if (selected == nullptr) return nullptr;
  // Skipped as the run will skip it; nothing is written yet.
  WrittenOutputs none;
  const Turn turn =
      DecideTurn(source, skip_existing && selected->SkipExisting != 0, none, shared::FileExists);
  if (turn.action != Turn::Action::Convert) return nullptr;
  key = Key(path, directory_);
  // A source named twice is converted once or twice, but declares the same.
  const auto known = sources_.find(key);
  if (known != sources_.end() && known->second.index != kNotRead) return nullptr;
  return selected;
}

void DeclarationPass::AddSource(const Job& source, bool skip_existing, const WorkingTable& table,
                                const FilePipeline::Job* read) {
  std::string key;
  const shared::ConversionSettings* selected = Admit(source, skip_existing, key);
  if (selected == nullptr) return;
  const std::string& path = source.input;
  std::optional<std::span<const std::uint8_t>> bytes;
  if (read != nullptr && read->read) bytes.emplace(read->bytes.get(), read->size);
  DeclaredNames names;
  if (!FindDeclaredNames(reader_, input_, path, shared::ExpandPath(path, directory_), *selected,
                         names, bytes))
    return;
  AddNames(key, names, table);
}

bool DeclarationPass::StartScans(bool many) {
  if (scans_ != nullptr) return true;
  if (!many || threads_ < 2 || scans_failed_) return false;
  // A few scans for each thread, so that one is waiting for each helper
  // whenever the calling thread adds names or scans itself.
  auto scans = std::make_unique<DeclarationScans>(4 * threads_);
  if (!scans->Start(threads_ - 1)) {
    scans_failed_ = true;
    return false;
  }
  scans_ = std::move(scans);
  return true;
}

void DeclarationPass::PostScan(const Job& source, const shared::ConversionSettings& settings,
                               std::string key, const WorkingTable& table) {
  while (scans_->Full()) AddOldestScan(table);
  DeclarationScan& scan = scans_->Next();
  scan.key = std::move(key);
  scan.path = source.input;
  scan.full_path = shared::ExpandPath(source.input, directory_);
  scan.settings = settings;
  scans_->Post();
}

void DeclarationPass::AddOldestScan(const WorkingTable& table) {
  const DeclarationScan& scan = scans_->Oldest(reader_, input_);
  // Posted before an earlier scan of the same source was done: the first
  // one read declares for both, as when they are read one after another.
  const auto known = sources_.find(scan.key);
  const bool declared = known != sources_.end() && known->second.index != kNotRead;
  if (scan.read && !declared) AddNames(scan.key, scan.names, table);
  scans_->TakeBack();
}

void DeclarationPass::AddPostedScans(const WorkingTable& table) {
  if (scans_ == nullptr) return;
  while (!scans_->Empty()) AddOldestScan(table);
}

const OwnSpellings* DeclarationPass::OwnSpellingsOf(const std::string& path) const {
  if (!ran_) return nullptr;
  const auto found = sources_.find(Key(path, directory_));
  if (found != sources_.end()) return &found->second.own;
  return others_.run != nullptr ? &others_ : nullptr;
}

}  // namespace recaser
