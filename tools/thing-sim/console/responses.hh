// The console's answers besides JSON: plain text, the safety headers every
// response carries, the page's resources, and a refusal written on the raw
// connection.
#ifndef THING_SIM_CONSOLE_RESPONSES_HH
#define THING_SIM_CONSOLE_RESPONSES_HH

#include <libsoup/soup.h>

#include <string>

namespace thingsim {

void set_text_response(SoupServerMessage* msg, guint status, const std::string& text);
// Answers on the raw connection and closes it: the body stays unread.
void refuse_and_close(SoupServerMessage* msg, guint status, const std::string& text);
// No caching, no sniffing, no referrer, no framing, only the page's own script and style.
void add_safety_headers(SoupServerMessage* msg);
// A resource of the page compiled into the program, or "" when there is none of that name.
std::string resource_text(const std::string& name);
const char* content_type_of(const std::string& name);

}  // namespace thingsim

#endif
