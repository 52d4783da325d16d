/*
 * Turns the outcome of a bridge call into a reply to its WebKitUserMessage: resolve, reject and
 * the destructor meet in reply(), and defer() moves the duty to answer to a new object.
 */
#include "shell/gtk/user_message_responder.h"

#include "shell/gtk/extension_messages.h"

namespace tressio::shell::gtk {

UserMessageResponder::UserMessageResponder(WebKitUserMessage* message)
    : m_message(RefPtr<WebKitUserMessage>::retain(message)) {}

UserMessageResponder::~UserMessageResponder() {
    if (m_message)
        reply(false, "the call was not answered");
}

void UserMessageResponder::resolve(Json value) {
    reply(true, to_json_text(value));
}

void UserMessageResponder::reject(std::string text) {
    reply(false, text);
}

std::unique_ptr<Responder> UserMessageResponder::defer() {
    // The new responder takes its own reference before this one is emptied, which keeps this
    // destructor from rejecting a call still to be answered.
    auto later = std::make_unique<UserMessageResponder>(m_message.get());
    m_message = {};
    return later;
}

void UserMessageResponder::reply(bool ok, const std::string& text) {
    RefPtr<WebKitUserMessage> message = std::move(m_message);
    if (!message)
        return;
    // The reply is a floating reference that send_reply sinks.
    webkit_user_message_send_reply(
        message.get(),
        webkit_user_message_new(reply_message, g_variant_new(reply_parameters.format, ok, text.c_str())));
}

}  // namespace tressio::shell::gtk
