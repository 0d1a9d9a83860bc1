// orvane-resource for C++: push and notification messages, built with fluent
// setters and sent with Resource::send.
#ifndef ORVANE_MESSAGE_HPP
#define ORVANE_MESSAGE_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <system_error>
#include <utility>

#include "detail/c_string.hpp"
#include "error.hpp"
#include "payload.hpp"

namespace orvane {
namespace detail {

// What both message kinds share: the owned C message, the first error a
// setter met, and the URI and type setters. Setters chain, so they cannot
// each return an error: the first one is kept, later setters still run, and
// Resource::send refuses a message that has one.
template <class Message, class Handle, int (*Destroy)(Handle),
          int (*SetUri)(Handle, const char*), int (*SetType)(Handle, int)>
class MessageBase {
 public:
  Handle c_handle() const noexcept { return h_; }
  // The first error of a setter since the message was made; empty when none.
  std::error_code error() const noexcept { return error_; }

  Message& uri(CStringRef value) {
    note(value.ok() ? SetUri(h_, value.c_str()) : kRefused);
    return static_cast<Message&>(*this);
  }
  Message& type(int value) {
    note(SetType(h_, value));
    return static_cast<Message&>(*this);
  }

  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

 protected:
  explicit MessageBase(Handle handle) noexcept : h_(handle) {}
  MessageBase(MessageBase&& other) noexcept
      : h_(std::exchange(other.h_, nullptr)), error_(other.error_) {}
  MessageBase& operator=(MessageBase&& other) noexcept {
    if (this != &other) {
      if (h_) Destroy(h_);
      h_ = std::exchange(other.h_, nullptr);
      error_ = other.error_;
    }
    return *this;
  }
  ~MessageBase() {
    if (h_) Destroy(h_);
  }
  // What a text with a NUL inside gets, instead of being cut short.
  static constexpr int kRefused = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  void note(int rc) noexcept {
    if (!error_) error_ = to_error(rc);
  }
  template <class Create>
  static Result<Message> make(Create create) {
    Handle handle = nullptr;
    int rc = create(&handle);
    if (rc != ORVANE_RESOURCE_ERROR_NONE) return to_error(rc);
    return Message(handle);
  }

  Handle h_;
  std::error_code error_;
};

}  // namespace detail

// A push message: "noti_uri", "noti_type", "noti_code" and "noti_payload"
// (a copy of the payload: the caller keeps its own). Move-only.
class PushMessage;
class NotificationMessage;

namespace detail {
using PushBase = MessageBase<PushMessage, orvane_push_msg_h, orvane_push_msg_destroy,
                             orvane_push_msg_set_uri, orvane_push_msg_set_type>;
using NotificationBase =
    MessageBase<NotificationMessage, orvane_notification_msg_h, orvane_notification_msg_destroy,
                orvane_notification_msg_set_uri, orvane_notification_msg_set_type>;
}  // namespace detail

class PushMessage : public detail::PushBase {
 public:
  static Result<PushMessage> create() { return make(orvane_push_msg_create); }
  PushMessage(PushMessage&&) noexcept = default;
  PushMessage& operator=(PushMessage&&) noexcept = default;

  PushMessage& code(CStringRef value) {
    note(value.ok() ? orvane_push_msg_set_code(h_, value.c_str()) : kRefused);
    return *this;
  }
  PushMessage& payload(const PayloadAccess& value) {
    note(orvane_push_msg_set_payload(h_, value.c_handle()));
    return *this;
  }

 private:
  friend detail::PushBase;
  explicit PushMessage(orvane_push_msg_h handle) noexcept : detail::PushBase(handle) {}
};

// A notification message: "noti_uri", "noti_type" and "noti_payload" (a copy
// of the payload that also carries "noti_name_payload"). Move-only.
class NotificationMessage : public detail::NotificationBase {
 public:
  static Result<NotificationMessage> create() { return make(orvane_notification_msg_create); }
  NotificationMessage(NotificationMessage&&) noexcept = default;
  NotificationMessage& operator=(NotificationMessage&&) noexcept = default;

  NotificationMessage& payload(CStringRef name, const PayloadAccess& value) {
    note(name.ok() ? orvane_notification_msg_set_payload(h_, name.c_str(), value.c_handle())
                   : kRefused);
    return *this;
  }

 private:
  friend detail::NotificationBase;
  explicit NotificationMessage(orvane_notification_msg_h handle) noexcept
      : detail::NotificationBase(handle) {}
};

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_MESSAGE_HPP
