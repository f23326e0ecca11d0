// The locale taken from the environment: every category, and messages in English when
// asked, whatever LANGUAGE says.
#include "message-locale.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The environment of one case: the variables named, and no other that picks a locale.
void set_environment(const char *language, const char *messages)
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
        unsetenv(name);
    }
    setenv("LANG", "C.UTF-8", 1);
    setenv("LANGUAGE", language, 1);
    if (messages != nullptr) {
        setenv("LC_MESSAGES", messages, 1);
    }
}

std::string category(int which) { return std::setlocale(which, nullptr); }

TEST(MessageLocaleTest, EnglishSetsMessagesAloneToC)
{
    struct {
        const char *language;
        const char *messages; // LC_MESSAGES, or null for none
    } const cases[] = {{"de", nullptr}, {"de:fr", "C.UTF-8"}, {"", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        set_environment(c.language, c.messages);
        tintwork::set_locale(tintwork::Messages::english);
        EXPECT_EQ(category(LC_CTYPE), "C.UTF-8");
        EXPECT_EQ(category(LC_MESSAGES), "C");
        // LANGUAGE is ignored under LC_MESSAGES=C, even where a catalogue for it exists.
        EXPECT_STREQ(std::strerror(ENOSPC), "No space left on device");
        std::setlocale(LC_ALL, "C");
    }
}

TEST(MessageLocaleTest, TranslatedTakesMessagesFromTheEnvironment)
{
    set_environment("de", nullptr);
    tintwork::set_locale(tintwork::Messages::translated);
    EXPECT_EQ(category(LC_CTYPE), "C.UTF-8");
    EXPECT_EQ(category(LC_MESSAGES), "C.UTF-8");
    std::setlocale(LC_ALL, "C");
}

} // namespace
