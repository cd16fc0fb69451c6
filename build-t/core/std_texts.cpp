// Generated at build time from core/std; do not edit.
#include "dialektos/std_texts.h"

namespace velra {
namespace {
}  // namespace

const EmbeddedText kEmbeddedStdTexts[] = {
};
const std::size_t kEmbeddedStdTextCount = 0;

}  // namespace velra
