// Taking the locale from the environment, with or without the language of its messages.
#include "message-locale.h"

#include <clocale>

namespace tintwork {

void set_locale(Messages messages)
{
    std::setlocale(LC_ALL, "");
#if defined(LC_MESSAGES)
    if (messages == Messages::english) {
        std::setlocale(LC_MESSAGES, "C");
    }
#else
    // Windows' runtime has no category of messages, and its words follow no locale.
    static_cast<void>(messages);
#endif
}

} // namespace tintwork
