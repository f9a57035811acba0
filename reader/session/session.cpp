#include "reader/session/session.h"

#include <array>

#include "reader/memory/il2cpp.h"

namespace qz::reader {

std::expected<ReaderSession, ReaderError> attach_session(const MemorySource& source, const Layout& pack,
                                                         const Section& section) {
  const std::array<ClassRequest, 4> requests = {
      ClassRequest{pack.root.namespace_, pack.root.class_name},
      ClassRequest{section.session_chest_static.namespace_, section.session_chest_static.class_name},
      ClassRequest{section.battle_root.namespace_, section.battle_root.class_name},
      ClassRequest{std::string(DOUBLE_ASCEND_NAMESPACE), std::string(DOUBLE_ASCEND_CLASS)},
  };
  auto found = find_classes(source, class_offsets(pack.runtime), requests);
  if (!found) return std::unexpected(ReaderError{ReaderError::Read{found.error()}});
  if (!(*found)[0]) {
    return std::unexpected(ReaderError{ReaderError::Read{"class " + pack.root.namespace_ + "." + pack.root.class_name +
                                                         " not found (layout does not match this build?)"}});
  }
  ReaderSession s;
  s.layout = &pack;
  s.section = &section;
  s.root_class = *(*found)[0];
  s.session_chest_class = (*found)[1];
  s.double_ascend_class = (*found)[3];
  s.attach_time = std::chrono::steady_clock::now();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  s.attach_unix_s = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  if ((*found)[2]) {
    s.battle.context_class = *(*found)[2];
  } else {
    s.battle.last_problem =
        "class " + section.battle_root.namespace_ + "." + section.battle_root.class_name + " not found yet";
    s.battle.class_scan_at = s.attach_time;
  }
  s.fields = std::make_unique<GameFields>(pack, section);
  s.field_tables.runtime = section.runtime;
  return s;
}

}  // namespace qz::reader
