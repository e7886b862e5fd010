#include "command_record.h"

#include <array>
#include <cstdint>

#include "json_sax.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

enum class FieldType { RequiredText, OptionalText, OptionalBool, OptionalItems, OptionalStates };

struct FieldSpec {
  std::string_view key;
  FieldType type;
};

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

constexpr std::array<FieldSpec, RawMenuItem::kFieldCount> kItemFields{{
    {"type", FieldType::RequiredText},
    {"id", FieldType::RequiredText},
    {"title", FieldType::OptionalText},
    {"enabled", FieldType::OptionalBool},
    {"checked", FieldType::OptionalBool},
    {"icon", FieldType::OptionalText},
    {"items", FieldType::OptionalItems},
}};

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

enum class Kind : std::uint8_t { Command, Item };

std::string_view record_name(Kind kind) {
  return kind == Kind::Command ? BunCommand::expecting() : RawMenuItem::expecting();
}
std::size_t field_count(Kind kind) {
  return kind == Kind::Command ? BunCommand::kFieldCount : RawMenuItem::kFieldCount;
}
const FieldSpec& field_spec(Kind kind, std::size_t field) {
  return kind == Kind::Command ? kCommandFields[field] : kItemFields[field];
}

// Reads the SAX events of one line into records. Frames are the values being
// read that count towards the nesting bound; values of ignored keys are
// skipped by depth alone, so they cost nothing whatever their shape.
class RecordReader {
 public:
  enum class Root { Command, Item, ItemList };

  explicit RecordReader(Root root) : root_(root) {}

  BunCommand command;
  RawMenuItem item;
  std::vector<RawMenuItem> list;

  void bind(std::string_view text, const char** read_up_to, const json_sax::OutOfRangeNumbers* numbers) {
    text_ = text;
    read_up_to_ = read_up_to;
    numbers_ = numbers;
  }
  std::string take_error() { return std::move(error_); }

  // SAX interface.
  bool null() {
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    switch (t.where) {
      case Target::Ignored: return true;
      case Target::Failed: return false;
      case Target::Field:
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

  bool number_integer(std::int64_t value) { return number(std::to_string(value)); }
  bool number_unsigned(std::uint64_t value) { return number(std::to_string(value)); }
  bool number_float(double, const std::string& text) { return number(text); }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }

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
      case Target::StatePath: {
        auto& states = *static_cast<std::unordered_map<std::string, std::string>*>(frames_.back().target);
        states.insert_or_assign(std::move(state_name_), std::move(value));
        return true;
      }
      default: return invalid_value_type(t, describe_string(value));
    }
  }

  bool start_object(std::size_t) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    const Target t = next_target();
    switch (t.where) {
      case Target::Ignored: skip_depth_ = 1; return true;
      case Target::Failed: return false;
      case Target::Root:
        if (root_ == Root::ItemList) return invalid_value_type(t, "object");
        return push_record(Frame::RecordObject, root_ == Root::Command ? Kind::Command : Kind::Item,
                           root_ == Root::Command ? static_cast<void*>(&command) : &item);
      case Target::Element: return push_element(Frame::RecordObject);
      case Target::Field: {
        if (field_spec(t.kind, t.field).type != FieldType::OptionalStates)
          return invalid_field_type(t, "object");
        // Only BunCommand has a states field.
        auto& states = static_cast<BunCommand*>(t.record)->states;
        states.emplace();
        return push(Frame{Frame::States, Kind::Command, &*states});
      }
      default: return invalid_value_type(t, "object");
    }
  }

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
      top.next = kIgnoredKey;
      return true;
    }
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

  bool start_array(std::size_t) {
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
        return push_record(Frame::RecordArray, root_ == Root::Command ? Kind::Command : Kind::Item,
                           root_ == Root::Command ? static_cast<void*>(&command) : &item);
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
    if (top.type == Frame::RecordArray && top.next < field_count(top.kind)) {
      return fail("invalid length " + std::to_string(top.next) + ", expected " +
                  std::string(record_name(top.kind)) + " with " + std::to_string(field_count(top.kind)) +
                  " elements");
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t offset, const std::string&, const nlohmann::json::exception& ex) {
    error_ = json_sax::describe_parse_error(ex, offset, numbers_);
    return false;
  }

 private:
  static constexpr std::uint32_t kIgnoredKey = 0xFFFFFFFF;

  struct Frame {
    enum Type : std::uint8_t { RecordObject, RecordArray, Items, States } type;
    Kind kind;
    void* target;  // BunCommand, RawMenuItem, vector<RawMenuItem> or the states map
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
    void* record = nullptr;
  };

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
      case Frame::Items: return {Target::Element, Kind::Item};
      case Frame::States: return {Target::StatePath};
    }
    return {Target::Failed};
  }

  bool number(const std::string& text) {
    if (skip_depth_ > 0) return true;
    const Target t = next_target();
    if (t.where == Target::Ignored) return true;
    if (t.where == Target::Failed) return false;
    std::string found = "number `";
    const std::optional<std::string_view> written = numbers_ ? numbers_->as_written(offset()) : std::nullopt;
    found += written ? *written : std::string_view(text);
    found += '`';
    if (t.where == Target::Field) return invalid_field_type(t, found);
    return invalid_value_type(t, found);
  }

  std::size_t offset() const { return static_cast<std::size_t>(*read_up_to_ - text_.data()); }

  bool push(Frame frame) {
    if (frames_.size() + 1 > kMaxRecordNesting)
      return fail("recursion limit exceeded: records nest at most " + std::to_string(kMaxRecordNesting) +
                  " levels deep");
    frames_.push_back(frame);
    return true;
  }

  bool push_record(Frame::Type type, Kind kind, void* target) { return push(Frame{type, kind, target}); }

  bool push_element(Frame::Type type) {
    auto& items = *static_cast<std::vector<RawMenuItem>*>(frames_.back().target);
    if (frames_.size() + 1 > kMaxRecordNesting) return push(Frame{type, Kind::Item, nullptr});  // fails
    items.emplace_back();
    return push(Frame{type, Kind::Item, &items.back()});
  }

  std::string* required_text_field(const Target& t) {
    if (t.kind == Kind::Command) return &static_cast<BunCommand*>(t.record)->action;
    auto* item = static_cast<RawMenuItem*>(t.record);
    return t.field == 0 ? &item->type : &item->id;
  }

  std::optional<std::string>* optional_text_field(const Target& t) {
    if (t.kind == Kind::Item) {
      auto* item = static_cast<RawMenuItem*>(t.record);
      return t.field == 2 ? &item->title : &item->icon;
    }
    auto* c = static_cast<BunCommand*>(t.record);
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
      auto* item = static_cast<RawMenuItem*>(t.record);
      return t.field == 3 ? &item->enabled : &item->checked;
    }
    auto* c = static_cast<BunCommand*>(t.record);
    return t.field == 7 ? &c->enabled : &c->checked;
  }

  std::optional<std::vector<RawMenuItem>>& items_field(const Target& t) {
    if (t.kind == Kind::Item) return static_cast<RawMenuItem*>(t.record)->items;
    return static_cast<BunCommand*>(t.record)->items;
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
        return fail("invalid type: " + found + ", expected a string for the path of state " +
                    describe_string(state_name_).substr(7));
      default: return fail("invalid type: " + found);
    }
  }

  bool fail(std::string what) {
    error_ = std::move(what) + json_sax::place_of(text_, offset());
    return false;
  }

  Root root_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  std::string state_name_;
  std::string error_;
  std::string_view text_;
  const char** read_up_to_ = nullptr;
  const json_sax::OutOfRangeNumbers* numbers_ = nullptr;
};

}  // namespace

std::optional<std::size_t> BunCommand::field_of_key(std::string_view key) {
  return find_field(kCommandFields, key);
}
std::string_view BunCommand::expecting() { return "struct BunCommand"; }

std::optional<std::size_t> RawMenuItem::field_of_key(std::string_view key) {
  return find_field(kItemFields, key);
}
std::string_view RawMenuItem::expecting() { return "struct RawMenuItem"; }

Result<BunCommand> BunCommand::deserialize(std::string_view line) {
  Result<RecordReader> reader = json_sax::parse_strict<RecordReader>(line, RecordReader::Root::Command);
  if (!reader) return reader.take_error();
  return std::move(reader->command);
}

Result<RawMenuItem> RawMenuItem::deserialize(std::string_view json) {
  Result<RecordReader> reader = json_sax::parse_strict<RecordReader>(json, RecordReader::Root::Item);
  if (!reader) return reader.take_error();
  return std::move(reader->item);
}

Result<std::vector<RawMenuItem>> read_menu_item_list(std::string_view json) {
  Result<RecordReader> reader = json_sax::parse_strict<RecordReader>(json, RecordReader::Root::ItemList);
  if (!reader) return reader.take_error();
  return std::move(reader->list);
}

}  // namespace norvale::tray
