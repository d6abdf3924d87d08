// The one error trap of the program. Unarmed until a conversion sets it;
// armed, it takes an error by running its handler step; while the handler
// runs, a further error is fatal.
#pragma once

#include <optional>

namespace kestrand {

class Trap {
 public:
  // Arms the trap, or replaces the handler and resume point of the armed
  // one. Leaves the handling flag as it is.
  void set(int handler_step, int resume_point) noexcept {
    armed_ = true;
    handler_step_ = handler_step;
    resume_point_ = resume_point;
  }

  // An error numbered `number` came in step `step`. Returns the handler step
  // to run, or nothing when the error is fatal (no trap armed, or the error
  // came while a handler step ran).
  std::optional<int> take(int number, int step) noexcept {
    if (!armed_ || handling_) return std::nullopt;
    handling_ = true;
    error_number_ = number;
    error_step_ = step;
    return handler_step_;
  }

  // The handler step's last action: clears the handling flag. Returns the
  // trap's resume point.
  int resume() noexcept {
    handling_ = false;
    return resume_point_;
  }

  // The error last taken and the step it came in.
  int error_number() const noexcept { return error_number_; }
  int error_step() const noexcept { return error_step_; }

 private:
  bool armed_ = false;
  bool handling_ = false;
  int handler_step_ = 0;
  int resume_point_ = 0;
  int error_number_ = 0;
  int error_step_ = 0;
};

}  // namespace kestrand
