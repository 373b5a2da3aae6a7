// The multi-call driver: the program name picks the job; every failure becomes
// one line on standard error and status 1.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "corvale/error.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

int main(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) {
    std::fputs("no program name: cannot choose a job\n", stderr);
    return 1;
  }
  std::string_view arg0 = argv[0];
  auto slash = arg0.rfind('/');
  std::string name(slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1));
  struct Job {
    const char* name;
    void (*run)();
  };
  static const Job kJobs[] = {
      {"corvale_encode", corvale::encodeJob},
      {"corvale_decode", corvale::decodeJob},
      {"corvale_from_json", corvale::fromJsonJob},
      {"corvale_to_json", corvale::toJsonJob},
  };
  const Job* job = nullptr;
  for (const auto& j : kJobs)
    if (name == j.name) {
      job = &j;
      break;
    }
  if (!job) {
    std::string line = "no behavior defined for " + name + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  try {
    job->run();
  } catch (const std::exception& e) {
    std::string msg = e.what();
    msg = msg.substr(0, std::strlen(msg.c_str()));
    msg += "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 1;
  }
  return 0;
}
