/*
 * Connects the FileSystem interface to the operating system by handing each call on to a free
 * function of the platform layer. The object holds no state of its own, so descriptors, targets
 * and temporary names pass straight between caller and platform. Error numbers come back
 * unchanged.
 */
#include "shared/file_system.h"

namespace shared {

// The shared:: prefix is needed wherever a member has the same name as the platform function:
// without it, name lookup stops at the member. WriteAll and ReadSomeAt have no such namesake and
// go without.
OutputTarget SystemFileSystem::LookAtOutput(const std::string& path) {
  return shared::LookAtOutput(path);
}

int SystemFileSystem::CheckReplaceable(const OutputTarget& target) {
  return shared::CheckReplaceable(target);
}

std::string SystemFileSystem::ResolveLinks(const std::string& path) {
  return shared::ResolveLinks(path);
}

// Picks the platform call that tells just as much as the caller asked for: identity, else size,
// else the descriptor alone.
int SystemFileSystem::OpenForReading(const std::string& path, int* fd, long long* size,
                                     FileIdentity* identity) {
  // Stands in for the size when a caller wants the identity but passes nullptr for `size`, so the
  // platform call is handed a real place to write to.
  long long ignored_size = -1;
  if (identity != nullptr)
    return OpenForReadingIdentified(path, fd, size != nullptr ? size : &ignored_size, identity);
  if (size != nullptr) return OpenForReadingSized(path, fd, size);
  return shared::OpenForReading(path, fd);
}

int SystemFileSystem::OpenForUpdate(const std::string& path, int* fd) {
  return shared::OpenForUpdate(path, fd);
}

long long SystemFileSystem::ReadAt(int fd, void* data, std::size_t size, long long offset) {
  return ReadSomeAt(fd, data, size, offset);
}

int SystemFileSystem::CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd,
                                   long new_mode) {
  return shared::CreateBeside(target, temp_name, fd, new_mode);
}

int SystemFileSystem::CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode) {
  return shared::CreateUnnamedBeside(target, fd, new_mode);
}

int SystemFileSystem::CreateUnnamedReplacement(const OutputTarget& target, int* fd) {
  return shared::CreateUnnamedReplacement(target, fd);
}

int SystemFileSystem::Write(int fd, const void* data, std::size_t size) {
  return WriteAll(fd, data, size);
}

bool SystemFileSystem::IsTerminal(int fd) { return shared::IsTerminal(fd); }

int SystemFileSystem::CloseBeside(int fd, const OutputTarget& target, int* lock_fd) {
  return shared::CloseBeside(fd, target, lock_fd);
}

void SystemFileSystem::FlushToDisk(std::span<const int> fds, std::span<int> errors) {
  shared::FlushToDisk(fds, errors);
}

int SystemFileSystem::CloseFile(int fd) { return shared::CloseFile(fd); }

int SystemFileSystem::NameUnnamed(int fd, const OutputTarget& target) {
  return shared::NameUnnamed(fd, target);
}

int SystemFileSystem::PutUnnamedInPlace(int fd, const OutputTarget& target) {
  return shared::PutUnnamedInPlace(fd, target);
}

int SystemFileSystem::ReplaceFile(const std::string& from, const OutputTarget& to, int lock_fd) {
  return shared::ReplaceFile(from, to, lock_fd);
}

void SystemFileSystem::RemoveFile(const std::string& path) { shared::RemoveFile(path); }

}  // namespace shared
