// The disc builder's character converter. A character source "NAME.character"
// is a readable text that becomes the character definition "NAME.cib" beside
// it on the disc (animation/character_info_writer.h writes it). One item a
// line, words separated by blanks; '#' starts a comment line:
//
//     character hall_banner        the definition's name (default: NAME)
//     variant red                  starts a variant; the lines below fill it
//     model hall_banner.dfm        the skinned model it is for
//     part cloth on                a part, in the model's part order: on or
//                                  off at the start, then any of
//                                  "undefined" (no damage or effects),
//                                  "parent PART", "fx N", "bleed N"
//     material plain red_cloth     the model's material plain drawn as red_cloth
//     decal scorch mark            a decal material and its name
//     voice guide                  the voice, "voicebone BONE", "lipsync TEXT",
//                                  "secondname TEXT"
//     cloth 1                      cloth fidelity: 0 none, 1 to 3
//     rule pick sun moon           one of the parts on, chosen at random
//     rule maybe leaf_a leaf_b     one or none
//     rule follow KEY PART...      the parts as the key part is
//     rule exclude KEY PART...     the parts off while the key part is on
//
// Parts are named in rules and parents by their names in the same variant.
// Every malformed line is refused with its line number.
#pragma once

#include <string>

struct SCharacterInfoSource;

// The definition of a source text; false with the reason.
bool parseCharacterText(const std::string& text, const std::string& defaultName, SCharacterInfoSource& source,
                        std::string& error);

// The converter: reads sourcePath, gives the ".cib" bytes and renames
// discName from ".character" to ".cib".
bool buildCharacterSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                          std::string& error);
