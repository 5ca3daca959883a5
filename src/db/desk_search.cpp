// The desk's search over every guest and stay, served from an in-memory index
// of folded texts, and the range query of the room calendar.
#include "db/desk_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "db/internal/connection_access.h"
#include "db/internal/row_readers.h"

namespace zanovi {

namespace {

// ---- Folding ----

// The folded form of each code point of U+00C0..U+04FF (Latin-1 letters,
// Latin Extended-A and -B, IPA, spacing modifiers, combining marks, Greek,
// Cyrillic) and of U+1E00..U+1FFF (Latin Extended Additional, Greek
// Extended): the code point decomposed, its combining marks dropped, the
// rest in lower case; 0 where nothing is left (a combining mark, or the
// apostrophe U+02BC). Every one of these folds to at most one code point.
// Derived from the Unicode character data.
constexpr char16_t kFoldC0[1088] = {
    0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x00E6, 0x0063, 0x0065, 0x0065, 0x0065, 0x0065,
    0x0069, 0x0069, 0x0069, 0x0069, 0x00F0, 0x006E, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x00D7,
    0x00F8, 0x0075, 0x0075, 0x0075, 0x0075, 0x0079, 0x00FE, 0x00DF, 0x0061, 0x0061, 0x0061, 0x0061,
    0x0061, 0x0061, 0x00E6, 0x0063, 0x0065, 0x0065, 0x0065, 0x0065, 0x0069, 0x0069, 0x0069, 0x0069,
    0x00F0, 0x006E, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x00F7, 0x00F8, 0x0075, 0x0075, 0x0075,
    0x0075, 0x0079, 0x00FE, 0x0079, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0063, 0x0063,
    0x0063, 0x0063, 0x0063, 0x0063, 0x0063, 0x0063, 0x0064, 0x0064, 0x0111, 0x0111, 0x0065, 0x0065,
    0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0067, 0x0067, 0x0067, 0x0067,
    0x0067, 0x0067, 0x0067, 0x0067, 0x0068, 0x0068, 0x0127, 0x0127, 0x0069, 0x0069, 0x0069, 0x0069,
    0x0069, 0x0069, 0x0069, 0x0069, 0x0069, 0x0131, 0x0133, 0x0133, 0x006A, 0x006A, 0x006B, 0x006B,
    0x0138, 0x006C, 0x006C, 0x006C, 0x006C, 0x006C, 0x006C, 0x0140, 0x0140, 0x0142, 0x0142, 0x006E,
    0x006E, 0x006E, 0x006E, 0x006E, 0x006E, 0x0149, 0x014B, 0x014B, 0x006F, 0x006F, 0x006F, 0x006F,
    0x006F, 0x006F, 0x0153, 0x0153, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072, 0x0073, 0x0073,
    0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0074, 0x0074, 0x0074, 0x0074, 0x0167, 0x0167,
    0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075,
    0x0077, 0x0077, 0x0079, 0x0079, 0x0079, 0x007A, 0x007A, 0x007A, 0x007A, 0x007A, 0x007A, 0x017F,
    0x0180, 0x0253, 0x0183, 0x0183, 0x0185, 0x0185, 0x0254, 0x0188, 0x0188, 0x0256, 0x0257, 0x018C,
    0x018C, 0x018D, 0x01DD, 0x0259, 0x025B, 0x0192, 0x0192, 0x0260, 0x0263, 0x0195, 0x0269, 0x0268,
    0x0199, 0x0199, 0x019A, 0x019B, 0x026F, 0x0272, 0x019E, 0x0275, 0x006F, 0x006F, 0x01A3, 0x01A3,
    0x01A5, 0x01A5, 0x0280, 0x01A8, 0x01A8, 0x0283, 0x01AA, 0x01AB, 0x01AD, 0x01AD, 0x0288, 0x0075,
    0x0075, 0x028A, 0x028B, 0x01B4, 0x01B4, 0x01B6, 0x01B6, 0x0292, 0x01B9, 0x01B9, 0x01BA, 0x01BB,
    0x01BD, 0x01BD, 0x01BE, 0x01BF, 0x01C0, 0x01C1, 0x01C2, 0x01C3, 0x01C6, 0x01C6, 0x01C6, 0x01C9,
    0x01C9, 0x01C9, 0x01CC, 0x01CC, 0x01CC, 0x0061, 0x0061, 0x0069, 0x0069, 0x006F, 0x006F, 0x0075,
    0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x01DD, 0x0061, 0x0061,
    0x0061, 0x0061, 0x00E6, 0x00E6, 0x01E5, 0x01E5, 0x0067, 0x0067, 0x006B, 0x006B, 0x006F, 0x006F,
    0x006F, 0x006F, 0x0292, 0x0292, 0x006A, 0x01F3, 0x01F3, 0x01F3, 0x0067, 0x0067, 0x0195, 0x01BF,
    0x006E, 0x006E, 0x0061, 0x0061, 0x00E6, 0x00E6, 0x00F8, 0x00F8, 0x0061, 0x0061, 0x0061, 0x0061,
    0x0065, 0x0065, 0x0065, 0x0065, 0x0069, 0x0069, 0x0069, 0x0069, 0x006F, 0x006F, 0x006F, 0x006F,
    0x0072, 0x0072, 0x0072, 0x0072, 0x0075, 0x0075, 0x0075, 0x0075, 0x0073, 0x0073, 0x0074, 0x0074,
    0x021D, 0x021D, 0x0068, 0x0068, 0x019E, 0x0221, 0x0223, 0x0223, 0x0225, 0x0225, 0x0061, 0x0061,
    0x0065, 0x0065, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x0079, 0x0079,
    0x0234, 0x0235, 0x0236, 0x0237, 0x0238, 0x0239, 0x2C65, 0x023C, 0x023C, 0x019A, 0x2C66, 0x023F,
    0x0240, 0x0242, 0x0242, 0x0180, 0x0289, 0x028C, 0x0247, 0x0247, 0x0249, 0x0249, 0x024B, 0x024B,
    0x024D, 0x024D, 0x024F, 0x024F, 0x0250, 0x0251, 0x0252, 0x0253, 0x0254, 0x0255, 0x0256, 0x0257,
    0x0258, 0x0259, 0x025A, 0x025B, 0x025C, 0x025D, 0x025E, 0x025F, 0x0260, 0x0261, 0x0262, 0x0263,
    0x0264, 0x0265, 0x0266, 0x0267, 0x0268, 0x0269, 0x026A, 0x026B, 0x026C, 0x026D, 0x026E, 0x026F,
    0x0270, 0x0271, 0x0272, 0x0273, 0x0274, 0x0275, 0x0276, 0x0277, 0x0278, 0x0279, 0x027A, 0x027B,
    0x027C, 0x027D, 0x027E, 0x027F, 0x0280, 0x0281, 0x0282, 0x0283, 0x0284, 0x0285, 0x0286, 0x0287,
    0x0288, 0x0289, 0x028A, 0x028B, 0x028C, 0x028D, 0x028E, 0x028F, 0x0290, 0x0291, 0x0292, 0x0293,
    0x0294, 0x0295, 0x0296, 0x0297, 0x0298, 0x0299, 0x029A, 0x029B, 0x029C, 0x029D, 0x029E, 0x029F,
    0x02A0, 0x02A1, 0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A6, 0x02A7, 0x02A8, 0x02A9, 0x02AA, 0x02AB,
    0x02AC, 0x02AD, 0x02AE, 0x02AF, 0x02B0, 0x02B1, 0x02B2, 0x02B3, 0x02B4, 0x02B5, 0x02B6, 0x02B7,
    0x02B8, 0x02B9, 0x02BA, 0x02BB, 0x0000, 0x02BD, 0x02BE, 0x02BF, 0x02C0, 0x02C1, 0x02C2, 0x02C3,
    0x02C4, 0x02C5, 0x02C6, 0x02C7, 0x02C8, 0x02C9, 0x02CA, 0x02CB, 0x02CC, 0x02CD, 0x02CE, 0x02CF,
    0x02D0, 0x02D1, 0x02D2, 0x02D3, 0x02D4, 0x02D5, 0x02D6, 0x02D7, 0x02D8, 0x02D9, 0x02DA, 0x02DB,
    0x02DC, 0x02DD, 0x02DE, 0x02DF, 0x02E0, 0x02E1, 0x02E2, 0x02E3, 0x02E4, 0x02E5, 0x02E6, 0x02E7,
    0x02E8, 0x02E9, 0x02EA, 0x02EB, 0x02EC, 0x02ED, 0x02EE, 0x02EF, 0x02F0, 0x02F1, 0x02F2, 0x02F3,
    0x02F4, 0x02F5, 0x02F6, 0x02F7, 0x02F8, 0x02F9, 0x02FA, 0x02FB, 0x02FC, 0x02FD, 0x02FE, 0x02FF,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0371, 0x0371, 0x0373, 0x0373, 0x02B9, 0x0375, 0x0377, 0x0377,
    0x0378, 0x0379, 0x037A, 0x037B, 0x037C, 0x037D, 0x003B, 0x03F3, 0x0380, 0x0381, 0x0382, 0x0383,
    0x0384, 0x00A8, 0x03B1, 0x00B7, 0x03B5, 0x03B7, 0x03B9, 0x038B, 0x03BF, 0x038D, 0x03C5, 0x03C9,
    0x03B9, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03A2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03B9, 0x03C5, 0x03B1, 0x03B5, 0x03B7, 0x03B9, 0x03C5, 0x03B1, 0x03B2, 0x03B3,
    0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7, 0x03C8, 0x03C9, 0x03B9, 0x03C5,
    0x03BF, 0x03C5, 0x03C9, 0x03D7, 0x03D0, 0x03D1, 0x03D2, 0x03D2, 0x03D2, 0x03D5, 0x03D6, 0x03D7,
    0x03D9, 0x03D9, 0x03DB, 0x03DB, 0x03DD, 0x03DD, 0x03DF, 0x03DF, 0x03E1, 0x03E1, 0x03E3, 0x03E3,
    0x03E5, 0x03E5, 0x03E7, 0x03E7, 0x03E9, 0x03E9, 0x03EB, 0x03EB, 0x03ED, 0x03ED, 0x03EF, 0x03EF,
    0x03F0, 0x03F1, 0x03F2, 0x03F3, 0x03B8, 0x03F5, 0x03F6, 0x03F8, 0x03F8, 0x03F2, 0x03FB, 0x03FB,
    0x03FC, 0x037B, 0x037C, 0x037D, 0x0435, 0x0435, 0x0452, 0x0433, 0x0454, 0x0455, 0x0456, 0x0456,
    0x0458, 0x0459, 0x045A, 0x045B, 0x043A, 0x0438, 0x0443, 0x045F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0438, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0438, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0435, 0x0435, 0x0452, 0x0433, 0x0454, 0x0455, 0x0456, 0x0456, 0x0458, 0x0459, 0x045A, 0x045B,
    0x043A, 0x0438, 0x0443, 0x045F, 0x0461, 0x0461, 0x0463, 0x0463, 0x0465, 0x0465, 0x0467, 0x0467,
    0x0469, 0x0469, 0x046B, 0x046B, 0x046D, 0x046D, 0x046F, 0x046F, 0x0471, 0x0471, 0x0473, 0x0473,
    0x0475, 0x0475, 0x0475, 0x0475, 0x0479, 0x0479, 0x047B, 0x047B, 0x047D, 0x047D, 0x047F, 0x047F,
    0x0481, 0x0481, 0x0482, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x048B, 0x048B,
    0x048D, 0x048D, 0x048F, 0x048F, 0x0491, 0x0491, 0x0493, 0x0493, 0x0495, 0x0495, 0x0497, 0x0497,
    0x0499, 0x0499, 0x049B, 0x049B, 0x049D, 0x049D, 0x049F, 0x049F, 0x04A1, 0x04A1, 0x04A3, 0x04A3,
    0x04A5, 0x04A5, 0x04A7, 0x04A7, 0x04A9, 0x04A9, 0x04AB, 0x04AB, 0x04AD, 0x04AD, 0x04AF, 0x04AF,
    0x04B1, 0x04B1, 0x04B3, 0x04B3, 0x04B5, 0x04B5, 0x04B7, 0x04B7, 0x04B9, 0x04B9, 0x04BB, 0x04BB,
    0x04BD, 0x04BD, 0x04BF, 0x04BF, 0x04CF, 0x0436, 0x0436, 0x04C4, 0x04C4, 0x04C6, 0x04C6, 0x04C8,
    0x04C8, 0x04CA, 0x04CA, 0x04CC, 0x04CC, 0x04CE, 0x04CE, 0x04CF, 0x0430, 0x0430, 0x0430, 0x0430,
    0x04D5, 0x04D5, 0x0435, 0x0435, 0x04D9, 0x04D9, 0x04D9, 0x04D9, 0x0436, 0x0436, 0x0437, 0x0437,
    0x04E1, 0x04E1, 0x0438, 0x0438, 0x0438, 0x0438, 0x043E, 0x043E, 0x04E9, 0x04E9, 0x04E9, 0x04E9,
    0x044D, 0x044D, 0x0443, 0x0443, 0x0443, 0x0443, 0x0443, 0x0443, 0x0447, 0x0447, 0x04F7, 0x04F7,
    0x044B, 0x044B, 0x04FB, 0x04FB, 0x04FD, 0x04FD, 0x04FF, 0x04FF,
};
constexpr char16_t kFold1E00[512] = {
    0x0061, 0x0061, 0x0062, 0x0062, 0x0062, 0x0062, 0x0062, 0x0062, 0x0063, 0x0063, 0x0064, 0x0064,
    0x0064, 0x0064, 0x0064, 0x0064, 0x0064, 0x0064, 0x0064, 0x0064, 0x0065, 0x0065, 0x0065, 0x0065,
    0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0066, 0x0066, 0x0067, 0x0067, 0x0068, 0x0068,
    0x0068, 0x0068, 0x0068, 0x0068, 0x0068, 0x0068, 0x0068, 0x0068, 0x0069, 0x0069, 0x0069, 0x0069,
    0x006B, 0x006B, 0x006B, 0x006B, 0x006B, 0x006B, 0x006C, 0x006C, 0x006C, 0x006C, 0x006C, 0x006C,
    0x006C, 0x006C, 0x006D, 0x006D, 0x006D, 0x006D, 0x006D, 0x006D, 0x006E, 0x006E, 0x006E, 0x006E,
    0x006E, 0x006E, 0x006E, 0x006E, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F,
    0x0070, 0x0070, 0x0070, 0x0070, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072, 0x0072,
    0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0073, 0x0074, 0x0074,
    0x0074, 0x0074, 0x0074, 0x0074, 0x0074, 0x0074, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075,
    0x0075, 0x0075, 0x0075, 0x0075, 0x0076, 0x0076, 0x0076, 0x0076, 0x0077, 0x0077, 0x0077, 0x0077,
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0078, 0x0078, 0x0078, 0x0078, 0x0079, 0x0079,
    0x007A, 0x007A, 0x007A, 0x007A, 0x007A, 0x007A, 0x0068, 0x0074, 0x0077, 0x0079, 0x1E9A, 0x017F,
    0x1E9C, 0x1E9D, 0x00DF, 0x1E9F, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061,
    0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061, 0x0061,
    0x0061, 0x0061, 0x0061, 0x0061, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065,
    0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0065, 0x0069, 0x0069, 0x0069, 0x0069,
    0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F,
    0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F, 0x006F,
    0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075, 0x0075,
    0x0075, 0x0075, 0x0079, 0x0079, 0x0079, 0x0079, 0x0079, 0x0079, 0x0079, 0x0079, 0x1EFB, 0x1EFB,
    0x1EFD, 0x1EFD, 0x1EFF, 0x1EFF, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1,
    0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B5, 0x03B5, 0x03B5, 0x03B5,
    0x03B5, 0x03B5, 0x1F16, 0x1F17, 0x03B5, 0x03B5, 0x03B5, 0x03B5, 0x03B5, 0x03B5, 0x1F1E, 0x1F1F,
    0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7,
    0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9,
    0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03BF, 0x03BF, 0x03BF, 0x03BF,
    0x03BF, 0x03BF, 0x1F46, 0x1F47, 0x03BF, 0x03BF, 0x03BF, 0x03BF, 0x03BF, 0x03BF, 0x1F4E, 0x1F4F,
    0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x1F58, 0x03C5, 0x1F5A, 0x03C5,
    0x1F5C, 0x03C5, 0x1F5E, 0x03C5, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9,
    0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03B1, 0x03B1, 0x03B5, 0x03B5,
    0x03B7, 0x03B7, 0x03B9, 0x03B9, 0x03BF, 0x03BF, 0x03C5, 0x03C5, 0x03C9, 0x03C9, 0x1F7E, 0x1F7F,
    0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1,
    0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7,
    0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03B7, 0x03C9, 0x03C9, 0x03C9, 0x03C9,
    0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9, 0x03C9,
    0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x1FB5, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1, 0x03B1,
    0x03B1, 0x1FBD, 0x03B9, 0x1FBF, 0x1FC0, 0x00A8, 0x03B7, 0x03B7, 0x03B7, 0x1FC5, 0x03B7, 0x03B7,
    0x03B5, 0x03B5, 0x03B7, 0x03B7, 0x03B7, 0x1FBF, 0x1FBF, 0x1FBF, 0x03B9, 0x03B9, 0x03B9, 0x03B9,
    0x1FD4, 0x1FD5, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x03B9, 0x1FDC, 0x1FFE, 0x1FFE, 0x1FFE,
    0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C1, 0x03C1, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5, 0x03C5,
    0x03C1, 0x00A8, 0x00A8, 0x0000, 0x1FF0, 0x1FF1, 0x03C9, 0x03C9, 0x03C9, 0x1FF5, 0x03C9, 0x03C9,
    0x03BF, 0x03BF, 0x03C9, 0x03C9, 0x03C9, 0x00B4, 0x1FFE, 0x1FFF,
};

// Combining marks outside the tables above (extended, supplement, for
// symbols, half marks): dropped like every other mark.
bool IsOtherCombiningMark(char32_t cp) {
  return (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// The folded code point, or 0 to drop it.
char32_t FoldCodePoint(char32_t cp) {
  constexpr char32_t kLatinFirst = 0xC0;
  constexpr char32_t kExtendedFirst = 0x1E00;
  if (cp >= kLatinFirst && cp < kLatinFirst + std::size(kFoldC0)) return kFoldC0[cp - kLatinFirst];
  if (cp >= kExtendedFirst && cp < kExtendedFirst + std::size(kFold1E00))
    return kFold1E00[cp - kExtendedFirst];
  if (cp == 0x2018 || cp == 0x2019) return 0;  // the quotation marks used as apostrophes
  if (IsOtherCombiningMark(cp)) return 0;
  return cp;
}

// Reads the UTF-8 sequence at text[at]: its length, or 0 when the bytes there
// are not one well-formed sequence.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& cp) {
  const auto byte = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t index = at + 1; index < at + length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(index) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// White space as the page's trim() and \s know it.
bool IsWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// The text without leading and trailing white space (of any kind above).
std::string_view TrimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  size_t end = 0;  // just past the last character that is not white space
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const size_t decoded = DecodeUtf8(text, at, cp);
    const size_t length = decoded == 0 ? 1 : decoded;
    if (decoded == 0 || !IsWhiteSpace(cp)) {
      if (end == 0) begin = at;
      end = at + length;
    }
    at += length;
  }
  return end == 0 ? std::string_view() : text.substr(begin, end - begin);
}

// True when the query is written with phone characters only (digits, white
// space, "+", "(", ")", "-") and holds at least three digits.
bool ReadsAsPhone(std::string_view query) {
  int digits = 0;
  for (size_t at = 0; at < query.size();) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(query, at, cp);
    if (length == 0) return false;
    if (cp >= '0' && cp <= '9') {
      ++digits;
    } else if (cp != '+' && cp != '(' && cp != ')' && cp != '-' && !IsWhiteSpace(cp)) {
      return false;
    }
    at += length;
  }
  return digits >= 3;
}

}  // namespace

std::string FoldSearchText(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if ((static_cast<unsigned char>(c) & 0x80) == 0) {
      if (c >= 'A' && c <= 'Z') {
        folded += static_cast<char>(c - 'A' + 'a');
      } else if (c != '\'' && c != '`') {
        folded += c;
      }
      ++at;
      continue;
    }
    char32_t cp = 0;
    const size_t length = DecodeUtf8(text, at, cp);
    if (length == 0) {  // not UTF-8: the byte as it is
      folded += c;
      ++at;
      continue;
    }
    const char32_t mapped = FoldCodePoint(cp);
    if (mapped == cp) {
      folded.append(text.substr(at, length));
    } else if (mapped != 0) {
      AppendUtf8(folded, mapped);
    }
    at += length;
  }
  return folded;
}

std::string PhoneDigits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  if (!digits.empty() && digits.front() == '0') digits.replace(0, 1, "254");
  return digits;
}

TSearchQuery TSearchQuery::Read(std::string_view query) {
  TSearchQuery search;
  search.text = std::string(TrimWhiteSpace(FoldSearchText(query)));
  if (ReadsAsPhone(search.text)) search.digits = PhoneDigits(search.text);
  return search;
}

bool TSearchQuery::Matches(std::string_view value) const {
  if (FoldSearchText(value).find(text) != std::string::npos) return true;
  return !digits.empty() && PhoneDigits(value).find(digits) != std::string::npos;
}

namespace {

// ---- The search index ----

// Ends each field's text in an index block; no query that contains it finds
// anything (no stored text holds it in practice).
constexpr char kFieldEnd = '\0';
// Rows per index block: a changed row rewrites the texts of its block only.
constexpr size_t kBlockRows = 512;
// Changed rows noted beyond this many are not followed one by one: the next
// search reads everything again.
constexpr size_t kMaxChangedRows = 20000;

// The texts one row is found by: each field folded, and the phone digits of
// each field that has any; every field followed by kFieldEnd.
struct RowTexts {
  std::string text;
  std::string digits;

  void Add(std::string_view value) {
    text += FoldSearchText(value);
    text += kFieldEnd;
    const std::string phone = PhoneDigits(value);
    if (phone.empty()) return;
    digits += phone;
    digits += kFieldEnd;
  }
};

// Where `needle` (not empty) first occurs in `buffer` at or after `from`.
size_t FindText(std::string_view buffer, std::string_view needle, size_t from) {
  if (from >= buffer.size()) return std::string_view::npos;
#if defined(__GLIBC__)
  // find() stops at every occurrence of the needle's first character: fast
  // for a letter, slow for a digit, which phone numbers, ID, folio and receipt
  // numbers put nearly everywhere. glibc's memmem skips ahead on pairs of
  // characters instead.
  if (needle.size() >= 4 && needle.front() >= '0' && needle.front() <= '9') {
    const void* found =
        memmem(buffer.data() + from, buffer.size() - from, needle.data(), needle.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
  }
#endif
  return buffer.find(needle, from);
}

// Which n-grams (runs of N bytes) a buffer holds, as bits of a hash. A block
// whose buffer lacks one of a needle's n-grams cannot hold the needle, so a
// search for a number found in a few rows skips nearly every block. Bits are
// only ever added: a row that changed or left may leave bits that no longer
// stand for anything, which costs a needless scan, never a missed row.
template <size_t N>
class GramFilter {
 public:
  static constexpr size_t kLength = N;

  void Add(std::string_view text) {
    for (size_t at = 0; at + N <= text.size(); ++at) {
      const uint32_t bit = Hash(text.data() + at);
      bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
  }
  // The bits of the needle's n-grams; none when it is shorter than N.
  static std::vector<uint32_t> BitsOf(std::string_view needle) {
    std::vector<uint32_t> bits;
    for (size_t at = 0; at + N <= needle.size(); ++at) bits.push_back(Hash(needle.data() + at));
    return bits;
  }
  bool MayHold(const std::vector<uint32_t>& needle_bits) const {
    for (uint32_t bit : needle_bits)
      if ((bits_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return false;
    return true;
  }

 private:
  static constexpr size_t kBits = size_t{1} << 16;
  static uint32_t Hash(const char* at) {
    uint64_t value = 0;
    std::memcpy(&value, at, N);
    return static_cast<uint32_t>((value * 0x9E3779B97F4A7C15ull) >> 48);
  }
  std::array<uint64_t, kBits / 64> bits_{};
};
// Five bytes tell names and codes apart; digits, with ten values a byte, need six.
using TextGrams = GramFilter<5>;
using DigitGrams = GramFilter<6>;

// Adds to `rows` (ascending) each row of a block whose texts in `buffer` hold
// `needle` inside one field. Row r's texts end at ends[r].
void MatchRows(std::string_view buffer, const std::vector<size_t>& ends, std::string_view needle,
               std::vector<size_t>& rows) {
  size_t row = 0;
  size_t at = FindText(buffer, needle, 0);
  while (at != std::string_view::npos) {
    while (ends[row] <= at) ++row;
    if (std::memchr(buffer.data() + at, kFieldEnd, needle.size()) == nullptr) {
      rows.push_back(row);
      at = FindText(buffer, needle, ends[row]);  // the row is found: on to the next
    } else {
      at = FindText(buffer, needle, at + 1);
    }
  }
}

// The search texts of the rows of one table, by id, in blocks of consecutive
// ids; each row also carries an `Extra` (what its results are ordered by).
// A block keeps the texts of its rows back to back in two buffers, so a
// search runs one substring scan per block and buffer.
template <typename Extra>
class FoldedRows {
 public:
  void Clear() { blocks_.clear(); }

  // Adds the row, or replaces its texts.
  void Put(int64_t id, const RowTexts& texts, Extra extra) {
    if (blocks_.empty() || id > blocks_.back().ids.back()) {
      if (blocks_.empty() || blocks_.back().ids.size() >= kBlockRows) blocks_.emplace_back();
      Block& block = blocks_.back();
      block.ids.push_back(id);
      block.extras.push_back(std::move(extra));
      block.text += texts.text;
      block.text_end.push_back(block.text.size());
      block.digits += texts.digits;
      block.digits_end.push_back(block.digits.size());
      block.text_grams->Add(texts.text);
      block.digit_grams->Add(texts.digits);
      return;
    }
    Block& block = *BlockFor(id);
    const auto at = std::lower_bound(block.ids.begin(), block.ids.end(), id);
    const size_t row = static_cast<size_t>(at - block.ids.begin());
    const bool known = at != block.ids.end() && *at == id;
    if (known) {
      block.extras[row] = std::move(extra);
    } else {
      block.ids.insert(at, id);
      block.extras.insert(block.extras.begin() + static_cast<ptrdiff_t>(row), std::move(extra));
    }
    Splice(block.text, block.text_end, row, known, texts.text);
    Splice(block.digits, block.digits_end, row, known, texts.digits);
    block.text_grams->Add(texts.text);
    block.digit_grams->Add(texts.digits);
  }

  void Remove(int64_t id) {
    if (blocks_.empty() || id > blocks_.back().ids.back()) return;
    const auto block = BlockFor(id);
    const auto at = std::lower_bound(block->ids.begin(), block->ids.end(), id);
    if (at == block->ids.end() || *at != id) return;
    const size_t row = static_cast<size_t>(at - block->ids.begin());
    Splice(block->text, block->text_end, row, true, {});
    Splice(block->digits, block->digits_end, row, true, {});
    block->text_end.erase(block->text_end.begin() + static_cast<ptrdiff_t>(row));
    block->digits_end.erase(block->digits_end.begin() + static_cast<ptrdiff_t>(row));
    block->extras.erase(block->extras.begin() + static_cast<ptrdiff_t>(row));
    block->ids.erase(at);
    if (block->ids.empty()) blocks_.erase(block);
  }

  // Calls visit(id, extra) for each row that the query finds, newest (largest
  // id) first, until visit returns false.
  template <typename Visit>
  void ForEachMatch(const TSearchQuery& query, Visit&& visit) const {
    const std::vector<uint32_t> text_bits = TextGrams::BitsOf(query.text);
    const std::vector<uint32_t> digit_bits = DigitGrams::BitsOf(query.digits);
    std::vector<size_t> rows;
    std::vector<size_t> phone_rows;
    std::vector<size_t> either;
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
      rows.clear();
      if (block->text_grams->MayHold(text_bits))
        MatchRows(block->text, block->text_end, query.text, rows);
      if (!query.digits.empty() && block->digit_grams->MayHold(digit_bits)) {
        phone_rows.clear();
        MatchRows(block->digits, block->digits_end, query.digits, phone_rows);
        either.clear();
        std::set_union(rows.begin(), rows.end(), phone_rows.begin(), phone_rows.end(),
                       std::back_inserter(either));
        rows.swap(either);
      }
      for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (!visit(block->ids[*row], block->extras[*row])) return;
    }
  }

 private:
  struct Block {
    std::vector<int64_t> ids;  // ascending
    std::vector<Extra> extras;
    std::string text;              // the rows' folded texts, back to back
    std::vector<size_t> text_end;  // where each row's folded texts end
    std::string digits;
    std::vector<size_t> digits_end;
    std::unique_ptr<TextGrams> text_grams = std::make_unique<TextGrams>();
    std::unique_ptr<DigitGrams> digit_grams = std::make_unique<DigitGrams>();
  };

  // The block that holds `id` or would hold it: the first whose last id is
  // not below it. Only for ids up to the largest held.
  typename std::vector<Block>::iterator BlockFor(int64_t id) {
    return std::lower_bound(
        blocks_.begin(), blocks_.end(), id,
        [](const Block& block, int64_t value) { return block.ids.back() < value; });
  }

  // Puts `value` in place of row `row`'s part of `buffer` (or before it, as a
  // new row, when not `replace`), keeping the end offsets right.
  static void Splice(std::string& buffer, std::vector<size_t>& ends, size_t row, bool replace,
                     std::string_view value) {
    const size_t begin = row == 0 ? 0 : ends[row - 1];
    const size_t old_end = replace ? ends[row] : begin;
    buffer.replace(begin, old_end - begin, value);
    const size_t new_end = begin + value.size();
    if (replace) {
      ends[row] = new_end;
    } else {
      ends.insert(ends.begin() + static_cast<ptrdiff_t>(row), new_end);
    }
    for (size_t next = row + 1; next < ends.size(); ++next)
      ends[next] = ends[next] - old_end + new_end;
  }

  std::vector<Block> blocks_;
};

// What guests are ordered by: most stays first, then by name.
struct GuestOrder {
  int stay_count = 0;
  std::string full_name;
};
struct NoOrder {};

// The folded texts of every guest and stay of one store's database, kept
// current with it. Not thread-safe: used with the store lock held, and its
// update hook runs on the thread that writes through the store.
class DeskSearchIndex {
 public:
  explicit DeskSearchIndex(sqlite3* db) : db_(db) {}
  DeskSearchIndex(const DeskSearchIndex&) = delete;
  DeskSearchIndex& operator=(const DeskSearchIndex&) = delete;

  sqlite3* db() const { return db_; }

  // Starts noting the rows the store's connection writes.
  void FollowWrites() { sqlite3_update_hook(db_, &DeskSearchIndex::OnRowChange, this); }

  // Brings the texts up to date with the database.
  void Refresh(THotelPmsDB& store) {
    const uint64_t mark = store.ChangeCounter();
    if (current_ && mark == change_mark_) return;
    current_ = false;  // until this refresh completes (a read may throw)
    if (store.InTransaction()) {
      // Work that may still roll back: read everything as it stands now, and
      // again once the transaction is over.
      ReadAll(store);
      return;
    }
    const TContentVersions& versions = store.ContentVersions();
    // Every kind of content moves at once when the store cannot tell what
    // changed: another connection committed, a rollback, a restore.
    bool store_lost_track = true;
    for (size_t kind = 0; kind < versions.size(); ++kind)
      store_lost_track = store_lost_track && versions[kind] != versions_[kind];
    if (!read_ || store_lost_track || too_many_changes_) {
      ReadAll(store);
    } else {
      ReadChangedRows(store);
    }
    versions_ = versions;
    change_mark_ = mark;
    read_ = true;
    current_ = true;
  }

  // Up to `limit` guest ids, most stays first, then by name (then by id).
  std::vector<int> FindGuests(const TSearchQuery& query, int limit) const {
    struct Candidate {
      int stay_count;
      const std::string* full_name;
      int64_t id;
    };
    const auto before = [](const Candidate& a, const Candidate& b) {
      if (a.stay_count != b.stay_count) return a.stay_count > b.stay_count;
      const int names = a.full_name->compare(*b.full_name);
      return names != 0 ? names < 0 : a.id < b.id;
    };
    // The best `limit` so far, as a heap whose top is the last of them.
    std::vector<Candidate> best;
    const size_t wanted = static_cast<size_t>(limit);
    guests_.ForEachMatch(query, [&](int64_t id, const GuestOrder& order) {
      const Candidate candidate{order.stay_count, &order.full_name, id};
      if (best.size() < wanted) {
        best.push_back(candidate);
        std::push_heap(best.begin(), best.end(), before);
      } else if (before(candidate, best.front())) {
        std::pop_heap(best.begin(), best.end(), before);
        best.back() = candidate;
        std::push_heap(best.begin(), best.end(), before);
      }
      return true;
    });
    std::sort_heap(best.begin(), best.end(), before);
    std::vector<int> ids;
    for (const Candidate& candidate : best) ids.push_back(static_cast<int>(candidate.id));
    return ids;
  }

  // Up to `limit` booking ids, newest first.
  std::vector<int> FindStays(const TSearchQuery& query, int limit) const {
    std::vector<int> ids;
    const size_t wanted = static_cast<size_t>(limit);
    stays_.ForEachMatch(query, [&](int64_t id, const NoOrder&) {
      ids.push_back(static_cast<int>(id));
      return ids.size() < wanted;
    });
    return ids;
  }

 private:
  // The update hook of the store's connection: notes each row of a table the
  // index reads that the connection inserts, updates or deletes (committed or
  // not: a noted row is only read again).
  static void OnRowChange(void* self, int /*op*/, const char* database, const char* table,
                          sqlite3_int64 rowid) noexcept {
    if (database == nullptr || table == nullptr || std::strcmp(database, "main") != 0) return;
    auto& index = *static_cast<DeskSearchIndex*>(self);
    if (std::strcmp(table, "guests") == 0) {
      index.Note(index.changed_guests_, rowid);
    } else if (std::strcmp(table, "bookings") == 0) {
      index.Note(index.changed_bookings_, rowid);
    } else if (std::strcmp(table, "folio_payments") == 0) {
      index.Note(index.changed_payments_, rowid);
    }
  }

  void Note(std::vector<int64_t>& rows, int64_t rowid) noexcept {
    if (too_many_changes_) return;
    const size_t noted =
        changed_guests_.size() + changed_bookings_.size() + changed_payments_.size();
    if (noted < kMaxChangedRows) {
      try {
        rows.push_back(rowid);
        return;
      } catch (...) {
      }
    }
    too_many_changes_ = true;
    ForgetChanges();
  }

  void ForgetChanges() noexcept {
    changed_guests_ = {};
    changed_bookings_ = {};
    changed_payments_ = {};
  }

  static void SortUnique(std::vector<int64_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }

  void ReadAll(THotelPmsDB& store) {
    read_ = false;  // until Refresh() completes: a read that throws leaves the texts partial
    ForgetChanges();
    too_many_changes_ = false;
    guests_.Clear();
    stays_.Clear();
    payment_bookings_.clear();

    sql::Statement guests = store.Prepare(
        "SELECT id, full_name, id_passport_no, phone, email, stay_count FROM guests ORDER BY id;");
    while (guests.Step()) PutGuest(guests);

    // The receipts of each booking, met in booking order beside the bookings.
    sql::Statement payments = store.Prepare(
        "SELECT id, booking_id, receipt_no FROM folio_payments ORDER BY booking_id, id;");
    sql::Statement bookings = store.Prepare(
        "SELECT id, guest_name, guest_id_no, guest_phone, folio_no, room_no FROM bookings "
        "ORDER BY id;");
    bool payment = payments.Step();
    while (bookings.Step()) {
      const int64_t id = bookings.Int64("id");
      RowTexts texts = BookingTexts(bookings);
      for (; payment && payments.Int64("booking_id") <= id; payment = payments.Step()) {
        payment_bookings_.emplace_back(payments.Int64("id"), payments.Int64("booking_id"));
        if (payments.Int64("booking_id") == id) texts.Add(payments.Text("receipt_no"));
      }
      stays_.Put(id, texts, {});
    }
    for (; payment; payment = payments.Step())
      payment_bookings_.emplace_back(payments.Int64("id"), payments.Int64("booking_id"));
    std::sort(payment_bookings_.begin(), payment_bookings_.end());
  }

  // Reads again the rows the store's connection wrote since the last refresh.
  void ReadChangedRows(THotelPmsDB& store) {
    // A payment's receipt number is found through its booking: a changed
    // payment changes the texts of the booking it belongs (or belonged) to.
    SortUnique(changed_payments_);
    for (int64_t payment_id : changed_payments_) {
      auto known =
          std::lower_bound(payment_bookings_.begin(), payment_bookings_.end(),
                           std::make_pair(payment_id, std::numeric_limits<int64_t>::min()));
      const bool was_known = known != payment_bookings_.end() && known->first == payment_id;
      if (was_known) changed_bookings_.push_back(known->second);
      sql::Statement row = store.Prepare("SELECT booking_id FROM folio_payments WHERE id = :id;");
      row.Bind(":id", payment_id);
      if (row.Step()) {
        const int64_t booking_id = row.Int64("booking_id");
        changed_bookings_.push_back(booking_id);
        if (was_known) {
          known->second = booking_id;
        } else {
          payment_bookings_.emplace(known, payment_id, booking_id);
        }
      } else if (was_known) {
        payment_bookings_.erase(known);
      }
    }
    SortUnique(changed_guests_);
    for (int64_t guest_id : changed_guests_) {
      sql::Statement row = store.Prepare(
          "SELECT id, full_name, id_passport_no, phone, email, stay_count FROM guests "
          "WHERE id = :id;");
      row.Bind(":id", guest_id);
      if (row.Step()) {
        PutGuest(row);
      } else {
        guests_.Remove(guest_id);
      }
    }
    SortUnique(changed_bookings_);
    for (int64_t booking_id : changed_bookings_) {
      sql::Statement row = store.Prepare(
          "SELECT id, guest_name, guest_id_no, guest_phone, folio_no, room_no FROM bookings "
          "WHERE id = :id;");
      row.Bind(":id", booking_id);
      if (!row.Step()) {
        stays_.Remove(booking_id);
        continue;
      }
      RowTexts texts = BookingTexts(row);
      sql::Statement receipts = store.Prepare(
          "SELECT receipt_no FROM folio_payments WHERE booking_id = :id ORDER BY id;");
      receipts.Bind(":id", booking_id);
      while (receipts.Step()) texts.Add(receipts.Text("receipt_no"));
      stays_.Put(booking_id, texts, {});
    }
    ForgetChanges();
  }

  void PutGuest(const sql::Statement& row) {
    RowTexts texts;
    GuestOrder order{row.Int("stay_count"), row.Text("full_name")};
    texts.Add(order.full_name);
    texts.Add(row.Text("id_passport_no"));
    texts.Add(row.Text("phone"));
    texts.Add(row.Text("email"));
    guests_.Put(row.Int64("id"), texts, std::move(order));
  }

  // A booking's own texts; its receipt numbers are added by the caller.
  static RowTexts BookingTexts(const sql::Statement& row) {
    RowTexts texts;
    texts.Add(row.Text("guest_name"));
    texts.Add(row.Text("guest_id_no"));
    texts.Add(row.Text("guest_phone"));
    texts.Add(row.Text("folio_no"));
    texts.Add(row.Text("room_no"));
    return texts;
  }

  sqlite3* db_;
  bool read_ = false;     // the texts hold the database as of versions_, noted changes aside
  bool current_ = false;  // as of change_mark_
  uint64_t change_mark_ = 0;
  TContentVersions versions_{};
  std::vector<int64_t> changed_guests_;
  std::vector<int64_t> changed_bookings_;
  std::vector<int64_t> changed_payments_;
  bool too_many_changes_ = false;

  FoldedRows<GuestOrder> guests_;
  FoldedRows<NoOrder> stays_;
  std::vector<std::pair<int64_t, int64_t>>
      payment_bookings_;  // (payment id, booking id) by payment
};

// ---- One index per store connection ----
//
// The index lives exactly as long as the store's connection: it is the user
// data of a SQL function registered on that connection (zanovi_search_fold,
// the search folding as SQL), and SQLite frees it when the connection
// closes. The registry finds it from the connection.

struct IndexRegistry {
  std::mutex mutex;
  std::unordered_map<sqlite3*, DeskSearchIndex*> indexes;
};

IndexRegistry& Registry() {
  static IndexRegistry* registry =
      new IndexRegistry;  // never destroyed: connections may outlive statics
  return *registry;
}

void FreeIndex(void* data) {
  auto* index = static_cast<DeskSearchIndex*>(data);
  {
    IndexRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.indexes.find(index->db());
    if (found != registry.indexes.end() && found->second == index) registry.indexes.erase(found);
  }
  delete index;
}

void FoldFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int bytes = sqlite3_value_bytes(argv[0]);
  try {
    const std::string folded =
        FoldSearchText(std::string_view(text != nullptr ? text : "", static_cast<size_t>(bytes)));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

DeskSearchIndex& IndexOf(THotelPmsDB& store) {
  sqlite3* db = internal::StoreConnectionAccess::Connection(store);
  IndexRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.indexes.find(db);
    if (found != registry.indexes.end()) return *found->second;
  }
  auto* index = new DeskSearchIndex(db);
  // On failure SQLite has already freed the index through FreeIndex.
  const int rc =
      sqlite3_create_function_v2(db, "zanovi_search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 index, &FoldFunction, nullptr, nullptr, &FreeIndex);
  if (rc != SQLITE_OK) throw sql::DbError(sqlite3_errmsg(db));
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.indexes[db] = index;
  }
  index->FollowWrites();
  return *index;
}

}  // namespace

TDeskSearchResult SearchFrontDesk(THotelPmsDB& store, std::string_view query, int limit) {
  TDeskSearchResult result;
  const TSearchQuery search = TSearchQuery::Read(query);
  if (search.empty() || limit <= 0) return result;
  DeskSearchIndex& index = IndexOf(store);
  index.Refresh(store);
  for (int guest_id : index.FindGuests(search, limit)) {
    TGuestRecord guest;
    if (store.GetGuest(guest_id, guest)) result.guests.push_back(std::move(guest));
  }
  for (int booking_id : index.FindStays(search, limit)) {
    sql::Statement row = store.Prepare("SELECT * FROM bookings WHERE id = :id;");
    row.Bind(":id", booking_id);
    if (row.Step()) internal::ReadBookingRow(row, result.stays.emplace_back());
  }
  return result;
}

std::vector<TBookingRecord> ListStaysOverlapping(THotelPmsDB& store, const std::string& from,
                                                 const std::string& to, bool include_cancelled) {
  // A stay with a night in the span leaves after `from`, and, arriving before
  // `to`, leaves before `to` plus the longest stay on record. Both bounds walk
  // idx_bookings_check_out, so only the departures of that stretch are read,
  // wherever the span lies in the history; the arrival bound and the nights
  // test are answered from the same index entries. The longest stay comes
  // from idx_bookings_stay_days in one seek.
  std::string departure_bound = "~";  // after every date text: no bound
  sql::Statement longest = store.Prepare(
      "SELECT MAX(julianday(check_out_date) - julianday(check_in_date)) AS days FROM bookings;");
  CalendarDate last_day;
  if (longest.Step() && !longest.IsNull("days") && TryParseIsoDate(to, last_day)) {
    const double days = std::ceil(longest.Real("days"));
    const CalendarDate bound =
        AddDays(last_day, days > 0 && days < 1e6 ? static_cast<int64_t>(days) : 0);
    if (days >= 0 && days < 1e6 && bound.year <= kMaxDepartureYear)
      departure_bound = DateText(bound);
  }
  sql::Statement rows = store.Prepare(
      include_cancelled
          ? "SELECT * FROM bookings WHERE check_out_date > :from AND check_out_date < :bound AND "
            "check_in_date < :to AND check_out_date > check_in_date "
            "ORDER BY check_in_date ASC, id ASC;"
          : "SELECT * FROM bookings WHERE check_out_date > :from AND check_out_date < :bound AND "
            "check_in_date < :to AND check_out_date > check_in_date AND status <> 'CANCELLED' "
            "ORDER BY check_in_date ASC, id ASC;");
  rows.Bind(":from", from);
  rows.Bind(":bound", departure_bound);
  rows.Bind(":to", to);
  std::vector<TBookingRecord> stays;
  while (rows.Step()) internal::ReadBookingRow(rows, stays.emplace_back());
  return stays;
}

}  // namespace zanovi
