/*
 * Turns file arguments into ordered lists of jobs, and decides at a job's turn whether its source
 * is converted or skipped. Plan::Expand tries a directory walk first, then a single named file,
 * then a wildcard search; the sources found go through JobFor, which gets the output name from
 * PlanFile. DecideTurn comes later and separately, because its answer depends on what exists and
 * what the run has written by then. It only looks outputs up in WrittenOutputs, so the caller has
 * to Add each one. A Plan reaches the disk through the functions of its PlanFileSystem, while
 * WrittenOutputs asks for directory identities itself.
 */
#include "recaser/plan.h"

#include <algorithm>
#include <utility>

#include "shared/buffer_search.h"
#include "shared/platform.h"

namespace recaser {
namespace {

// An extension counts as lower case when it has letters and none upper case.
bool IsLowerCaseExtension(std::string_view extension) {
  bool lower = false;
  for (unsigned char c : extension) {
    // One capital settles it: "Pas" is not lower case, and neither is an extension of digits
    // alone, which never sets `lower`.
    if (c >= 'A' && c <= 'Z') return false;
    if (c >= 'a' && c <= 'z') lower = true;
  }
  return lower;
}

}  // namespace

SpecPlan PlanFileSpec(std::string_view argument, std::string_view current_directory,
                      const FileFinder& find) {
  SpecPlan plan;
  // With an empty argument `find` is not called, and `searched` stays empty.
  if (argument.empty()) return plan;
  const std::string expanded = shared::ExpandPath(argument, current_directory);
  const shared::SplitPath split = shared::SplitFileName(expanded);
  const std::string& directory = split.directory;
  std::string pattern = split.name + split.extension;
  // The dot is looked for in the last component alone, so one in a directory name does not count:
  // "v1.2/unit" searches for "unit.PAS", while "unit." already has its dot and is left as it is.
  if (pattern.find('.') == std::string::npos) pattern += kDefaultInputExtension;
  plan.searched = directory + pattern;
  for (const std::string& name : find(directory, pattern)) plan.inputs.push_back(directory + name);
  return plan;
}

// The extension is compared without regard to case, so "A.Fmt" is skipped as well. Where the
// platform lets the output's case follow the input, "a.pas" gives "a.fmt" and "a.Pas" gives
// "a.FMT"; elsewhere both get ".FMT".
FilePlan PlanFile(std::string_view input, bool skip_existing,
                  const std::function<bool(const std::string&)>& output_exists) {
  const shared::SplitPath split = shared::SplitFileName(input);
  if (shared::LowerCopy(split.extension) == kLowerOutputExtension)
    return {{}, FileAction::SkipOutputExtension};
  FilePlan plan;
  plan.output = split.directory + split.name +
                std::string(shared::kOutputCaseFollowsInput && IsLowerCaseExtension(split.extension)
                                ? kLowerOutputExtension
                                : kOutputExtension);
  if (skip_existing && output_exists(plan.output)) plan.action = FileAction::SkipExisting;
  return plan;
}

bool NamesOneFile(std::string_view argument) {
  const std::string_view last = argument.substr(shared::NameStart(argument));
  // Only the last component is checked for wildcards; an argument ending in a separator has an
  // empty one and names no file.
  if (last.empty() || last.find_first_of("*?") != std::string_view::npos) return false;
  return shared::IsRegularFile(std::string(argument));
}

const std::string* WrittenOutputs::Find(const std::string& output) {
  // Before the first Add there is nothing to compare with, so no directory needs to be looked up.
  if (sources_.empty()) return nullptr;
  const auto found = sources_.find(Key(output));
  return found == sources_.end() ? nullptr : &found->second;
}

// A second Add for the same key changes nothing: emplace keeps the first source. Pointers handed
// out by Find stay valid across later Adds, since map nodes do not move.
void WrittenOutputs::Add(const std::string& output, const std::string& source) {
  sources_.emplace(Key(output), source);
}

// Builds the name two paths must share to be one output. A directory with device 8 and inode 42
// turns "out/A.FMT" into "#8:42/A.FMT", however the directory was spelled. The ":" keeps device 1,
// inode 23 apart from device 12, inode 3.
std::string WrittenOutputs::Key(const std::string& output) {
  const std::size_t name_start = shared::NameStart(output);
  const std::string directory = output.substr(0, name_start);
  auto known = directory_keys_.find(directory);
  if (known == directory_keys_.end()) {
    const shared::FileIdentity identity = shared::IdentityOf(directory);
    // "#" cannot start a path, so the two kinds of key never meet.
    std::string key = directory;
    if (identity != shared::FileIdentity{}) {
      key.assign(1, '#');
      key += std::to_string(identity.device);
      key += ':';
      key += std::to_string(identity.inode);
      key += '/';
    }
    known = directory_keys_.emplace(directory, std::move(key)).first;
  }
  return known->second + output.substr(name_start);
}

PlanFileSystem RealFileSystem(
    std::function<std::vector<FoundSource>(const std::string& root)> walk) {
  PlanFileSystem fs;
  fs.is_directory = [](const std::string& path) { return shared::IsDirectory(path); };
  fs.walk = std::move(walk);
  fs.search = [](const std::string& directory, std::string_view pattern, int* error) {
    return shared::SearchMatchingFiles(directory, pattern, error);
  };
  fs.names_one_file = NamesOneFile;
  return fs;
}

Plan::Plan(Naming naming, OutputKind output_kind, bool recursive, std::string current_directory,
           PlanFileSystem file_system, std::span<const shared::ConversionSettings> line_settings)
    : naming_(naming),
      output_kind_(output_kind),
      recursive_(recursive),
      current_directory_(std::move(current_directory)),
      fs_(std::move(file_system)),
      line_settings_(line_settings) {}

shared::ConversionSettings Plan::SettingsAt(std::size_t index) const {
  if (line_settings_.empty()) return {};
  // An index past the end takes the last entry: with two entries, index 5 reads entry 1.
  return line_settings_[std::min(index, line_settings_.size() - 1)];
}

std::string Plan::FullRoot(const std::string& argument) const {
  std::string full = shared::ExpandPath(argument, current_directory_);
  // One trailing "/" is dropped, but a root of "/" alone must stay, or the path would become
  // empty.
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

Job Plan::JobFor(std::string input, std::string shown, std::size_t index) const {
  Job job;
  job.output_kind = output_kind_;
  job.argument = index;
  job.settings = SettingsAt(index);
  // Passing false keeps PlanFile from calling the empty function given as `output_exists`, which
  // would throw. Whether the output exists is left to DecideTurn.
  const FilePlan file = PlanFile(input, false, {});
  if (file.action == FileAction::SkipOutputExtension) {
    job.skip = SkipReason::OutputExtension;
  } else if (output_kind_ == OutputKind::FmtFile) {
    job.output = file.output;
  } else if (output_kind_ == OutputKind::InPlace) {
    job.output = input;
  }
  // `input` is moved last because the plan and the in-place output above still read it.
  job.input = std::move(input);
  job.shown = std::move(shown);
  return job;
}

Job Plan::StandardInputJob(std::string shown, std::size_t index) const {
  Job job;
  job.input.append(kStandardInput);
  job.shown = std::move(shown);
  job.output_kind =
      output_kind_ == OutputKind::None ? OutputKind::None : OutputKind::StandardOutput;
  job.argument = index;
  job.settings = SettingsAt(index);
  return job;
}

SpecJobs Plan::Expand(const std::string& argument, std::size_t index) const {
  SpecJobs result;
  if (recursive_ && !argument.empty() && fs_.is_directory(argument)) {
    for (FoundSource& found : fs_.walk(naming_ == Naming::Full ? FullRoot(argument) : argument)) {
      if (found.error == 0) {
        // The copy has to be made before the path is moved into the call.
        std::string shown = found.path;
        result.jobs.push_back(JobFor(std::move(found.path), std::move(shown), index));
        continue;
      }
      // A directory that could not be read takes its place among the jobs, so the walk's order is
      // kept. It bypasses JobFor and has no output.
      Job failed;
      failed.input = failed.shown = std::move(found.path);
      failed.output_kind = output_kind_;
      failed.skip = SkipReason::WalkFailed;
      failed.error = found.error;
      failed.argument = index;
      failed.settings = SettingsAt(index);
      result.jobs.push_back(std::move(failed));
    }
    return result;
  }
  // A name that names an existing file is that file, hidden or not.
  if (naming_ == Naming::AsWritten && fs_.names_one_file(argument)) {
    result.jobs.push_back(
        JobFor(shared::ExpandPath(argument, current_directory_), argument, index));
    return result;
  }
  // The search writes its error number straight into `result.error` through the captured
  // reference.
  const SpecPlan plan = PlanFileSpec(argument, argument.empty() ? "" : current_directory_,
                                     [&](const std::string& directory, std::string_view pattern) {
                                       return fs_.search(directory, pattern, &result.error);
                                     });
  result.searched = plan.searched;
  // A directory that may not be listed or searched hides its files: an
  // access error, not a file that is not there.
  if (result.error != 0) {
    result.miss = SpecJobs::Miss::SearchFailed;
    return result;
  }
  if (plan.inputs.empty()) {
    // "src" is searched as "src.PAS", so a directory of that name shows up only here, after the
    // search has found nothing.
    result.miss = !argument.empty() && fs_.is_directory(argument) ? SpecJobs::Miss::IsDirectory
                                                                  : SpecJobs::Miss::NoMatch;
    return result;
  }
  // Named as given: the directory as written, then the name found.
  const std::string written_directory = argument.substr(0, shared::NameStart(argument));
  for (const std::string& input : plan.inputs) {
    std::string shown = naming_ == Naming::Full
                            ? input
                            : written_directory + input.substr(shared::NameStart(input));
    result.jobs.push_back(JobFor(input, std::move(shown), index));
  }
  return result;
}

// An output written earlier in the run wins over one that merely exists, so the caller can name
// the source it came from. WalkFailed is not tested here; the caller has to deal with such jobs
// beforehand.
Turn DecideTurn(const Job& job, bool skip_existing, WrittenOutputs& written,
                const std::function<bool(const std::string&)>& output_exists) {
  if (job.skip == SkipReason::OutputExtension) return {Turn::Action::SkipOutputExtension};
  if (job.output_kind != OutputKind::FmtFile) return {};
  const bool exists = skip_existing && output_exists(job.output);
  const std::string* earlier = written.Find(job.output);
  if (earlier != nullptr) return {Turn::Action::AlreadyWritten, earlier};
  return {exists ? Turn::Action::SkipExisting : Turn::Action::Convert};
}

}  // namespace recaser
