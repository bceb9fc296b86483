// The Pascal sources below a directory, found in the same order on every
// run, so that the spellings learned on the way are the same too.
#ifndef RECASER_RECASER_SOURCE_TREE_H_
#define RECASER_RECASER_SOURCE_TREE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform.h"

namespace recaser {

/// True for the extensions of Pascal sources and include files, in any
/// letter case: .pas .pp .p .inc .dpr .lpr .dpk.
bool IsPascalSourceName(std::string_view name);

struct FoundSource {
  std::string path;
  /// 0, or the error number of a directory at `path` that could not be read.
  int error = 0;
};

using DirectoryLister =
    std::function<int(const std::string& directory, std::vector<shared::DirectoryEntry>* entries)>;

/// Every Pascal source below `root`, named as `root` + "/" + the names on the
/// way. Hidden files and directories are skipped and links to directories
/// are not followed. The entries of each directory are taken in byte order
/// of their names, files and directories interleaved, and a directory's
/// contents come where its name comes.
std::vector<FoundSource> FindPascalSources(const std::string& root,
                                           const DirectoryLister& list = shared::ListDirectory);

}  // namespace recaser

#endif  // RECASER_RECASER_SOURCE_TREE_H_
