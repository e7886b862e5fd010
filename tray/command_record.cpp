/*
 * Parses one line of JSON into a `BunCommand`, a `RawMenuItem` or a list of `RawMenuItem`. The
 * text is fed to an event-driven `json::Reader` whose callbacks are `RecordReader`'s methods.
 * `RecordReader` keeps a stack of frames: a record as an object, a record as a positional array,
 * an item list or a states map. Each value event asks `next_target` where the value belongs,
 * checks it against the field tables and stores it through pointers into the record being built.
 * Values under unknown keys are skipped by depth counting. A callback returning false stops the
 * reader, and that failure's text, with a line and column, becomes the returned `Error`.
 */
#include "command_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "norvale/common/json_reader.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

// `RequiredText` fields refuse null and must appear; every other type accepts null as absent.
enum class FieldType { RequiredText, OptionalText, OptionalBool, OptionalItems, OptionalStates };

struct FieldSpec {
  std::string_view key;
  FieldType type;
};

// A field's index here is its number everywhere else: its bit in `Frame::seen`, its position in
// array form and its case in the `*_field` accessors. Reordering this table means changing those
// too.
constexpr std::array<FieldSpec, BunCommand::kFieldCount> kCommandFields{{
    {"cmd_id", FieldType::OptionalText},
    {"action", FieldType::RequiredText},
    {"id", FieldType::OptionalText},
    {"title", FieldType::OptionalText},
    {"path", FieldType::OptionalText},
    {"icon", FieldType::OptionalText},
    {"data", FieldType::OptionalText},
    {"enabled", FieldType::OptionalBool},
    {"checked", FieldType::OptionalBool},
    {"parent_id", FieldType::OptionalText},
    {"items", FieldType::OptionalItems},
    {"states", FieldType::OptionalStates},
    {"state_name", FieldType::OptionalText},
    {"app_id", FieldType::OptionalText},
    {"exec_path", FieldType::OptionalText},
}};

// Indices 0 and 1 are the required fields; `required_text_field`, `optional_text_field` and
// `bool_field` pick members by these indices.
constexpr std::array<FieldSpec, RawMenuItem::kFieldCount> kItemFields{{
    {"type", FieldType::RequiredText},
    {"id", FieldType::RequiredText},
    {"title", FieldType::OptionalText},
    {"enabled", FieldType::OptionalBool},
    {"checked", FieldType::OptionalBool},
    {"icon", FieldType::OptionalText},
    {"items", FieldType::OptionalItems},
}};

// Linear search; `nullopt` marks an unknown key, whose value the reader then ignores.
template <std::size_t N>
std::optional<std::size_t> find_field(const std::array<FieldSpec, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].key == key) return i;
  return std::nullopt;
}

std::string_view expected_text(FieldType type) {
  switch (type) {
    case FieldType::RequiredText: return "a string";
    case FieldType::OptionalText: return "a string or null";
    case FieldType::OptionalBool: return "a boolean or null";
    case FieldType::OptionalItems: return "an array or null";
    case FieldType::OptionalStates: return "an object or null";
  }
  return "";
}

// Counts code points, not bytes: a 100-character ASCII text shows 64 characters followed by `...`.
// A byte that does not decode stops the copy there, and the `...` is still added.
std::string describe_string(std::string_view text) {
  // Long texts (icon data) would swamp the message; the start identifies it.
  constexpr std::size_t kShown = 64;
  std::string out = "string \"";
  std::size_t pos = 0;
  std::size_t shown = 0;
  while (pos < text.size() && shown < kShown) {
    const std::size_t start = pos;
    if (!decode_utf8(text, pos)) break;
    out.append(text.substr(start, pos - start));
    ++shown;
  }
  if (pos < text.size()) out += "...";
  out += '"';
  return out;
}

// " at line L, column C" for the byte at `offset` (1-based, counted in bytes).
std::string place_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  if (column == 0) column = 1;
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The UTF-8 byte-order mark.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// Picks which field table and which record type a frame uses.
enum class Kind : std::uint8_t { Command, Item };

using States = std::unordered_map<std::string, std::string>;
// What a frame reads into: a record, a list of entries or a states map.
using Place = std::variant<BunCommand*, RawMenuItem*, std::vector<RawMenuItem>*, States*>;

std::string_view record_name(Kind kind) {
  return kind == Kind::Command ? BunCommand::expecting() : RawMenuItem::expecting();
}
std::size_t field_count(Kind kind) {
  return kind == Kind::Command ? BunCommand::kFieldCount : RawMenuItem::kFieldCount;
}
const FieldSpec& field_spec(Kind kind, std::size_t field) {
  return kind == Kind::Command ? kCommandFields[field] : kItemFields[field];
}

// Reads the JSON reader's events of one line into records. Frames are the
// values being read that count towards the nesting bound; values of ignored
// keys are skipped by depth alone, so they cost nothing whatever their shape.
class RecordReader {
 public:
  enum class Root { Command, Item, ItemList };

  // `text` is only viewed, so it must outlive the reader; `read_records` keeps both within one
  // call.
  RecordReader(Root root, std::string_view text) : root_(root), text_(text) {}

  // The results; only the one matching `root_` is filled.
  BunCommand command;
  RawMenuItem item;
  std::vector<RawMenuItem> list;

  // Where the reader stands, for the place a refusal names.
  void follow(const json::Reader<RecordReader>* reader) { reader_ = reader; }
  std::string take_error() { return std::move(error_); }

  // The reader's events.
  bool null() {
    // Inside an ignored value every event is accepted unchanged.
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    switch (t.where) {
      case Target::Ignored: return true;
      case Target::Failed: return false;
      case Target::Field:
        // The field is already marked seen, so a later key with the same name is still refused as
        // a duplicate.
        if (field_spec(t.kind, t.field).type == FieldType::RequiredText) return invalid_field_type(t, "null");
        return true;  // null leaves an optional field absent
      default: return invalid_value_type(t, "null");
    }
  }

  bool boolean(bool value) {
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    const std::string found = value ? "boolean `true`" : "boolean `false`";
    switch (t.where) {
      case Target::Ignored: return true;
      case Target::Failed: return false;
      case Target::Field: {
        if (field_spec(t.kind, t.field).type != FieldType::OptionalBool) return invalid_field_type(t, found);
        *bool_field(t) = value;
        return true;
      }
      default: return invalid_value_type(t, found);
    }
  }

  bool string(std::string& value) {
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    switch (t.where) {
      case Target::Ignored: return true;
      case Target::Failed: return false;
      case Target::Field: {
        const FieldType type = field_spec(t.kind, t.field).type;
        if (type == FieldType::RequiredText) {
          *required_text_field(t) = std::move(value);
          return true;
        }
        if (type == FieldType::OptionalText) {
          *optional_text_field(t) = std::move(value);
          return true;
        }
        return invalid_field_type(t, describe_string(value));
      }
      // The name comes from the preceding `key` event. A repeated state name keeps the last path
      // given.
      case Target::StatePath: {
        auto& states = *std::get<States*>(frames_.back().target);
        states.insert_or_assign(std::move(state_name_), std::move(value));
        return true;
      }
      default: return invalid_value_type(t, describe_string(value));
    }
  }

  bool begin_object() {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    const Target t = next_target();
    switch (t.where) {
      // The skip starts at depth 1 and ends when the matching `end_object` brings it back to 0.
      case Target::Ignored: skip_depth_ = 1; return true;
      case Target::Failed: return false;
      case Target::Root:
        if (root_ == Root::ItemList) return invalid_value_type(t, "object");
        return push_record(Frame::RecordObject, root_ == Root::Command ? Kind::Command : Kind::Item,
                           root_ == Root::Command ? Place(&command) : Place(&item));
      case Target::Element: return push_element(Frame::RecordObject);
      case Target::Field: {
        // Only the `states` field of a command takes an object.
        if (field_spec(t.kind, t.field).type != FieldType::OptionalStates)
          return invalid_field_type(t, "object");
        // Only BunCommand has a states field.
        auto& states = std::get<BunCommand*>(t.record)->states;
        states.emplace();
        return push(Frame{Frame::States, Kind::Command, &*states});
      }
      default: return invalid_value_type(t, "object");
    }
  }

  // Only object frames receive keys, so the top frame is a `RecordObject` or a `States` frame
  // here.
  bool key(std::string& name) {
    if (skip_depth_ > 0) return true;
    Frame& top = frames_.back();
    if (top.type == Frame::States) {
      state_name_ = std::move(name);
      return true;
    }
    const std::optional<std::size_t> field =
        top.kind == Kind::Command ? BunCommand::field_of_key(name) : RawMenuItem::field_of_key(name);
    if (!field) {
      // The next value and all its nesting are skipped, whatever their type.
      top.next = kIgnoredKey;
      return true;
    }
    // Tables have at most 15 fields, so each has its own bit in 32.
    const std::uint32_t bit = 1u << *field;
    if (top.seen & bit)
      return fail("duplicate field `" + std::string(field_spec(top.kind, *field).key) + "`");
    top.seen |= bit;
    top.next = static_cast<std::uint32_t>(*field);
    return true;
  }

  bool end_object() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    const Frame& top = frames_.back();
    if (top.type == Frame::RecordObject) {
      // Required fields are the leading ones, so the first unseen is reported.
      for (std::size_t f = 0; f < field_count(top.kind); ++f) {
        const FieldSpec& spec = field_spec(top.kind, f);
        if (spec.type == FieldType::RequiredText && !(top.seen & (1u << f)))
          return fail("missing field `" + std::string(spec.key) + "`");
      }
    }
    frames_.pop_back();
    return true;
  }

  bool begin_array() {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    const Target t = next_target();
    switch (t.where) {
      case Target::Ignored: skip_depth_ = 1; return true;
      case Target::Failed: return false;
      case Target::Root:
        if (root_ == Root::ItemList) return push(Frame{Frame::Items, Kind::Item, &list});
        // An array in place of a record is read positionally: `["c1","add"]` fills `cmd_id` and
        // then `action`.
        return push_record(Frame::RecordArray, root_ == Root::Command ? Kind::Command : Kind::Item,
                           root_ == Root::Command ? Place(&command) : Place(&item));
      case Target::Element: return push_element(Frame::RecordArray);
      case Target::Field: {
        if (field_spec(t.kind, t.field).type != FieldType::OptionalItems)
          return invalid_field_type(t, "array");
        std::optional<std::vector<RawMenuItem>>& items = items_field(t);
        items.emplace();
        return push(Frame{Frame::Items, Kind::Item, &*items});
      }
      default: return invalid_value_type(t, "array");
    }
  }

  bool end_array() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    const Frame& top = frames_.back();
    // Positional records need every field, optional ones as null: an item array of 3 values fails
    // with "invalid length 3, expected struct RawMenuItem with 7 elements".
    if (top.type == Frame::RecordArray && top.next < field_count(top.kind)) {
      return fail("invalid length " + std::to_string(top.next) + ", expected " +
                  std::string(record_name(top.kind)) + " with " + std::to_string(field_count(top.kind)) +
                  " elements");
    }
    frames_.pop_back();
    return true;
  }

 private:
  // Never a field index, so it can share the `next` slot.
  static constexpr std::uint32_t kIgnoredKey = 0xFFFFFFFF;

  struct Frame {
    enum Type : std::uint8_t { RecordObject, RecordArray, Items, States } type;
    Kind kind;
    Place target;
    // RecordObject: field of the value that follows its key (or kIgnoredKey);
    // RecordArray: position of the next value.
    std::uint32_t next = 0;
    std::uint32_t seen = 0;  // RecordObject: one bit per field
  };

  // Where the value that starts now belongs.
  struct Target {
    enum Where { Root, Field, Element, StatePath, Ignored, Failed } where;
    Kind kind = Kind::Command;
    std::size_t field = 0;
    Place record;
  };

  // Advances a positional record as a side effect, so it must be called once per value. Example:
  // an eighth value in an item array fails here.
  Target next_target() {
    if (frames_.empty()) return {Target::Root};
    Frame& top = frames_.back();
    switch (top.type) {
      case Frame::RecordObject:
        if (top.next == kIgnoredKey) return {Target::Ignored};
        return {Target::Field, top.kind, top.next, top.target};
      case Frame::RecordArray: {
        const std::size_t position = top.next;
        if (position >= field_count(top.kind)) {
          fail("trailing value where `]` should close " + std::string(record_name(top.kind)) + " with " +
               std::to_string(field_count(top.kind)) + " elements");
          return {Target::Failed, top.kind};
        }
        ++top.next;
        return {Target::Field, top.kind, position, top.target};
      }
      // Each value in an item list becomes a new element.
      case Frame::Items: return {Target::Element, Kind::Item};
      case Frame::States: return {Target::StatePath};
    }
    return {Target::Failed};
  }

 public:
  // A number is the value of no field; the text says which it was.
  bool number(std::string_view text) {
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    if (t.where == Target::Ignored) return true;
    if (t.where == Target::Failed) return false;
    const std::string found = "number `" + std::string(text) + "`";
    if (t.where == Target::Field) return invalid_field_type(t, found);
    return invalid_value_type(t, found);
  }

 private:
  // Outside `read_records` no reader is followed, and places count from 0.
  std::size_t offset() const { return reader_ != nullptr ? reader_->offset() : 0; }

  bool push(Frame frame) {
    // Bounds the frames alone; skipped values never reach this check.
    if (frames_.size() + 1 > kMaxRecordNesting)
      return fail("recursion limit exceeded: records nest at most " + std::to_string(kMaxRecordNesting) +
                  " levels deep");
    frames_.push_back(frame);
    return true;
  }

  bool push_record(Frame::Type type, Kind kind, Place target) { return push(Frame{type, kind, target}); }

  // The bound is checked before `emplace_back`, so a refused element leaves no empty item behind;
  // the push on the next line only produces the error.
  bool push_element(Frame::Type type) {
    auto& items = *std::get<std::vector<RawMenuItem>*>(frames_.back().target);
    if (frames_.size() + 1 > kMaxRecordNesting) return push(Frame{type, Kind::Item, Place{}});  // fails
    items.emplace_back();
    // An element's frame is popped before its next sibling is added, so growing the list never
    // moves an item whose frame is still live.
    return push(Frame{type, Kind::Item, &items.back()});
  }

  // A command's only required text is `action`; for an item, field 0 is `type` and field 1 is
  // `id`.
  std::string* required_text_field(const Target& t) {
    if (t.kind == Kind::Command) return &std::get<BunCommand*>(t.record)->action;
    auto* item = std::get<RawMenuItem*>(t.record);
    return t.field == 0 ? &item->type : &item->id;
  }

  std::optional<std::string>* optional_text_field(const Target& t) {
    if (t.kind == Kind::Item) {
      auto* item = std::get<RawMenuItem*>(t.record);
      return t.field == 2 ? &item->title : &item->icon;
    }
    auto* c = std::get<BunCommand*>(t.record);
    switch (t.field) {
      case 0: return &c->cmd_id;
      case 2: return &c->id;
      case 3: return &c->title;
      case 4: return &c->path;
      case 5: return &c->icon;
      case 6: return &c->data;
      case 9: return &c->parent_id;
      case 12: return &c->state_name;
      case 13: return &c->app_id;
      default: return &c->exec_path;
    }
  }

  std::optional<bool>* bool_field(const Target& t) {
    if (t.kind == Kind::Item) {
      auto* item = std::get<RawMenuItem*>(t.record);
      return t.field == 3 ? &item->enabled : &item->checked;
    }
    auto* c = std::get<BunCommand*>(t.record);
    return t.field == 7 ? &c->enabled : &c->checked;
  }

  std::optional<std::vector<RawMenuItem>>& items_field(const Target& t) {
    if (t.kind == Kind::Item) return std::get<RawMenuItem*>(t.record)->items;
    return std::get<BunCommand*>(t.record)->items;
  }

  bool invalid_field_type(const Target& t, const std::string& found) {
    const FieldSpec& spec = field_spec(t.kind, t.field);
    return fail("invalid type: " + found + ", expected " + std::string(expected_text(spec.type)) +
                " for field `" + std::string(spec.key) + "` of " + std::string(record_name(t.kind)));
  }

  bool invalid_value_type(const Target& t, const std::string& found) {
    switch (t.where) {
      case Target::Root:
        if (root_ == Root::ItemList)
          return fail("invalid type: " + found + ", expected an array of " +
                      std::string(RawMenuItem::expecting()));
        return fail("invalid type: " + found + ", expected " +
                    std::string(root_ == Root::Command ? BunCommand::expecting() : RawMenuItem::expecting()));
      case Target::Element:
        return fail("invalid type: " + found + ", expected " + std::string(RawMenuItem::expecting()));
      case Target::StatePath:
        // `substr(7)` drops the leading "string " and keeps the quoted name: for `red` it gives
        // `"red"`.
        return fail("invalid type: " + found + ", expected a string for the path of state " +
                    describe_string(state_name_).substr(7));
      default: return fail("invalid type: " + found);
    }
  }

  // Each call overwrites the previous text and appends the place of the reader's current offset.
  bool fail(std::string what) {
    error_ = std::move(what) + place_of(text_, offset());
    return false;
  }

  Root root_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  std::string state_name_;
  std::string error_;
  std::string_view text_;
  const json::Reader<RecordReader>* reader_ = nullptr;
};

// One strict read of a whole line (one value, then only JSON white space).
Result<RecordReader> read_records(std::string_view text, RecordReader::Root root) {
  if (starts_with_byte_order_mark(text))
    return Error{"unexpected byte-order mark; expected a JSON value at line 1, column 1"};
  Result<RecordReader> records = RecordReader(root, text);
  // Escaped surrogates without their partner are refused; lines are UTF-8
  // (the reader thread ends on one that is not), so other bytes are too.
  json::Reader<RecordReader> reader(*records, {});
  // The reader is attached only while reading and detached afterwards, so the returned
  // `RecordReader` keeps no pointer to this local reader.
  records->follow(&reader);
  const bool read = reader.feed(text) && reader.finish();
  records->follow(nullptr);
  if (read) return records;
  // A syntax fault names the byte it was found at; the end of the text, the
  // place after its last byte.
  if (!reader.error().empty())
    return Error{reader.error() + place_of(text, std::min(reader.offset() + 1, text.size()))};
  return Error{records->take_error()};
}

}  // namespace

std::optional<std::size_t> BunCommand::field_of_key(std::string_view key) {
  return find_field(kCommandFields, key);
}
// These names appear in the refusal messages.
std::string_view BunCommand::expecting() { return "struct BunCommand"; }

std::optional<std::size_t> RawMenuItem::field_of_key(std::string_view key) {
  return find_field(kItemFields, key);
}
std::string_view RawMenuItem::expecting() { return "struct RawMenuItem"; }

Result<BunCommand> BunCommand::deserialize(std::string_view line) {
  Result<RecordReader> reader = read_records(line, RecordReader::Root::Command);
  if (!reader) return reader.take_error();
  return std::move(reader->command);
}

Result<RawMenuItem> RawMenuItem::deserialize(std::string_view json) {
  Result<RecordReader> reader = read_records(json, RecordReader::Root::Item);
  if (!reader) return reader.take_error();
  return std::move(reader->item);
}

// The whole text must be one JSON array; an object at the top is refused.
Result<std::vector<RawMenuItem>> read_menu_item_list(std::string_view json) {
  Result<RecordReader> reader = read_records(json, RecordReader::Root::ItemList);
  if (!reader) return reader.take_error();
  return std::move(reader->list);
}

}  // namespace norvale::tray
