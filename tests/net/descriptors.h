#pragma once
// The process's descriptors used up, as by a program that opened too much: the limit is lowered
// to what the process holds plus a few, and those few are taken. `spare` of them stay free.
// Everything is given back when the object goes.
#include <sys/resource.h>

#include <vector>

class NoDescriptors {
 public:
  explicit NoDescriptors(int spare = 0);
  ~NoDescriptors();
  NoDescriptors(const NoDescriptors&) = delete;
  NoDescriptors& operator=(const NoDescriptors&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};
