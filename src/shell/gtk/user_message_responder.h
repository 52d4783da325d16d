#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

// Answers a bridge call that arrived as a WebKitUserMessage; answers exactly once, and
// rejects on destruction if nobody answered.
class UserMessageResponder final : public Responder {
public:
    explicit UserMessageResponder(WebKitUserMessage* message);
    ~UserMessageResponder() override;
    UserMessageResponder(const UserMessageResponder&) = delete;
    UserMessageResponder& operator=(const UserMessageResponder&) = delete;

    void resolve(Json value) override;
    void reject(std::string text) override;
    std::unique_ptr<Responder> defer() override;

private:
    void reply(bool ok, const std::string& text);
    RefPtr<WebKitUserMessage> m_message;
};

}  // namespace tressio::shell::gtk
