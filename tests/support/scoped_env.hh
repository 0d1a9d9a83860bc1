// An environment variable set for the lifetime of a scope, then put back as
// it was (or removed when it was not set).
#ifndef ORVANE_TEST_SCOPED_ENV_HH
#define ORVANE_TEST_SCOPED_ENV_HH

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane_test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvane_test

#endif  // ORVANE_TEST_SCOPED_ENV_HH
