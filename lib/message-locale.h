// Taking the locale from the environment, with or without the language of its messages.
#pragma once

namespace tintwork {

// How the C library words its messages (its descriptions of errors, the option parser's).
enum class Messages {
    // In the environment's language where the C library has a catalogue for it, turned
    // into the locale's character set.
    translated,
    // In the C library's own English whatever the environment says: no catalogue is read,
    // so none is ever converted.
    english,
};

// Sets every category of the locale from the environment, then, for Messages::english,
// sets LC_MESSAGES back to "C", the one locale in which the C library ignores LANGUAGE.
void set_locale(Messages messages);

} // namespace tintwork
