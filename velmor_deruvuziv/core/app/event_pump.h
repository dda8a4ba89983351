#pragma once

namespace velmor {

// Lets a long command on the GUI thread keep the window alive between steps.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump() = 0;
};

// Processes pending events. With `input_excluded` (while an SFTP connection takes
// part) user input stays queued and each call takes at most 15 ms, so nothing can
// re-enter the connection.
class QtEventPump final : public EventPump {
public:
    explicit QtEventPump(bool input_excluded = false) : input_excluded_(input_excluded) {}
    void pump() override;

private:
    bool input_excluded_;
};

}  // namespace velmor
