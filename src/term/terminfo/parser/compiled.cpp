/*
 * Turns a compiled terminal description into a TermInfo by reading a stream of bytes once, front
 * to back. parse() takes a magic number and five sizes, checks the sizes against the name tables,
 * then walks the sections in file order and leaves the strings to read_strings(). The reader's
 * position is the shared state: every field must be consumed in full and in order, or all later
 * fields are misread. A capability's place in the file is its index into a name table, so the
 * counts are checked before any lookup. The first failure is returned as text and the partly
 * filled TermInfo is dropped.
 */
#include "term/terminfo/parser/compiled.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/text.hpp"

namespace zolt::test {

// Data rather than code: dense rows read better than aligned columns.
// clang-format off
const std::array<std::string_view, 44> BOOL_NAMES = {
    "bw", "am", "xsb", "xhp", "xenl", "eo", "gn", "hc", "km", "hs", "in", "da",
    "db", "mir", "msgr", "os", "eslok", "xt", "hz", "ul", "xon", "nxon", "mc5i",
    "chts", "nrrmc", "npc", "ndscr", "ccc", "bce", "hls", "xhpa", "crxm",
    "daisy", "xvpa", "sam", "cpix", "lpix", "OTbs", "OTns", "OTnc", "OTMT",
    "OTNL", "OTpt", "OTxr",
};

// The index is the position in the file's number section: index 13 is "colors", so the fourteenth
// number is stored under that key. Moving or removing an entry would put every later number under
// the wrong name.
const std::array<std::string_view, 39> NUMBER_NAMES = {
    "cols", "it", "lines", "lm", "xmc", "pb", "vt", "wsl", "nlab", "lh", "lw",
    "ma", "wnum", "colors", "pairs", "ncv", "bufsz", "spinv", "spinh", "maddr",
    "mjump", "mcs", "mls", "npins", "orc", "orl", "orhi", "orvi", "cps",
    "widcs", "btns", "bitwin", "bitype", "OTug", "OTdC", "OTdN", "OTdB", "OTdT",
    "OTkn",
};

// An entry of "_" sends the lookup to the same index of STRING_LONG_NAMES: index 1 is "_" here, so
// that string is keyed "bell", while index 10 is keyed "cup". Both tables must stay in step. A
// dropped entry would still compile, because the array would just end in an empty name.
const std::array<std::string_view, 414> STRING_NAMES = {
    "cbt", "_", "cr", "csr", "tbc", "clear", "_", "_", "hpa", "cmdch", "cup",
    "cud1", "home", "civis", "cub1", "mrcup", "cnorm", "cuf1", "ll", "cuu1",
    "cvvis", "dch1", "dl1", "dsl", "hd", "smacs", "blink", "bold", "smcup",
    "smdc", "dim", "smir", "invis", "prot", "rev", "smso", "smul", "ech",
    "rmacs", "sgr0", "rmcup", "rmdc", "rmir", "rmso", "rmul", "flash", "ff",
    "fsl", "is1", "is2", "is3", "if", "ich1", "il1", "ip", "kbs", "ktbc",
    "kclr", "kctab", "_", "_", "kcud1", "_", "_", "_", "_", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "khome", "_", "_", "kcub1", "_", "knp", "kpp",
    "kcuf1", "_", "_", "khts", "_", "rmkx", "smkx", "_", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "rmm", "_", "_", "pad", "dch", "dl", "cud",
    "ich", "indn", "il", "cub", "cuf", "rin", "cuu", "pfkey", "pfloc", "pfx",
    "mc0", "mc4", "_", "rep", "rs1", "rs2", "rs3", "rf", "rc", "vpa", "sc",
    "ind", "ri", "sgr", "_", "wind", "_", "tsl", "uc", "hu", "iprog", "_", "_",
    "_", "_", "_", "mc5p", "rmp", "acsc", "pln", "kcbt", "smxon", "rmxon",
    "smam", "rmam", "xonc", "xoffc", "_", "smln", "rmln", "_", "kcan", "kclo",
    "kcmd", "kcpy", "kcrt", "_", "kent", "kext", "kfnd", "khlp", "kmrk", "kmsg",
    "kmov", "knxt", "kopn", "kopt", "kprv", "kprt", "krdo", "kref", "krfr",
    "krpl", "krst", "kres", "ksav", "kspd", "kund", "kBEG", "kCAN", "kCMD",
    "kCPY", "kCRT", "_", "_", "kslt", "kEND", "kEOL", "kEXT", "kFND", "kHLP",
    "kHOM", "_", "kLFT", "kMSG", "kMOV", "kNXT", "kOPT", "kPRV", "kPRT", "kRDO",
    "kRPL", "kRIT", "kRES", "kSAV", "kSPD", "kUND", "rfi", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_",
    "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "dclk", "rmclk", "cwin",
    "wingo", "_", "dial", "qdial", "_", "_", "hook", "pause", "wait", "_", "_",
    "_", "_", "_", "_", "_", "_", "_", "_", "op", "oc", "initc", "initp", "scp",
    "setf", "setb", "cpi", "lpi", "chr", "cvr", "defc", "swidm", "sdrfq",
    "sitm", "slm", "smicm", "snlq", "snrmq", "sshm", "ssubm", "ssupm", "sum",
    "rwidm", "ritm", "rlm", "rmicm", "rshm", "rsubm", "rsupm", "rum", "mhpa",
    "mcud1", "mcub1", "mcuf1", "mvpa", "mcuu1", "porder", "mcud", "mcub",
    "mcuf", "mcuu", "scs", "smgb", "smgbp", "smglp", "smgrp", "smgt", "smgtp",
    "sbim", "scsd", "rbim", "rcsd", "subcs", "supcs", "docr", "zerom", "csnm",
    "kmous", "minfo", "reqmp", "getm", "setaf", "setab", "pfxl", "devt", "csin",
    "s0ds", "s1ds", "s2ds", "s3ds", "smglr", "smgtb", "birep", "binel", "bicr",
    "colornm", "defbi", "endbi", "setcolor", "slines", "dispc", "smpch",
    "rmpch", "smsc", "rmsc", "pctrm", "scesc", "scesa", "ehhlm", "elhlm",
    "elohlm", "erhlm", "ethlm", "evhlm", "sgr1", "slength", "OTi2", "OTrs",
    "OTnl", "OTbc", "OTko", "OTma", "OTG2", "OTG3", "OTG1", "OTG4", "OTGR",
    "OTGL", "OTGU", "OTGD", "OTGH", "OTGV", "OTGC", "meml", "memu", "box1",
};

// Consulted only where STRING_NAMES holds "_". The other entries, such as "cursor_address" at
// index 10, are never used as keys but keep the positions aligned.
const std::array<std::string_view, 414> STRING_LONG_NAMES = {
    "back_tab", "bell", "carriage_return", "change_scroll_region",
    "clear_all_tabs", "clear_screen", "clr_eol", "clr_eos", "column_address",
    "command_character", "cursor_address", "cursor_down", "cursor_home",
    "cursor_invisible", "cursor_left", "cursor_mem_address", "cursor_normal",
    "cursor_right", "cursor_to_ll", "cursor_up", "cursor_visible",
    "delete_character", "delete_line", "dis_status_line", "down_half_line",
    "enter_alt_charset_mode", "enter_blink_mode", "enter_bold_mode",
    "enter_ca_mode", "enter_delete_mode", "enter_dim_mode", "enter_insert_mode",
    "enter_secure_mode", "enter_protected_mode", "enter_reverse_mode",
    "enter_standout_mode", "enter_underline_mode", "erase_chars",
    "exit_alt_charset_mode", "exit_attribute_mode", "exit_ca_mode",
    "exit_delete_mode", "exit_insert_mode", "exit_standout_mode",
    "exit_underline_mode", "flash_screen", "form_feed", "from_status_line",
    "init_1string", "init_2string", "init_3string", "init_file",
    "insert_character", "insert_line", "insert_padding", "key_backspace",
    "key_catab", "key_clear", "key_ctab", "key_dc", "key_dl", "key_down",
    "key_eic", "key_eol", "key_eos", "key_f0", "key_f1", "key_f10", "key_f2",
    "key_f3", "key_f4", "key_f5", "key_f6", "key_f7", "key_f8", "key_f9",
    "key_home", "key_ic", "key_il", "key_left", "key_ll", "key_npage",
    "key_ppage", "key_right", "key_sf", "key_sr", "key_stab", "key_up",
    "keypad_local", "keypad_xmit", "lab_f0", "lab_f1", "lab_f10", "lab_f2",
    "lab_f3", "lab_f4", "lab_f5", "lab_f6", "lab_f7", "lab_f8", "lab_f9",
    "meta_off", "meta_on", "newline", "pad_char", "parm_dch",
    "parm_delete_line", "parm_down_cursor", "parm_ich", "parm_index",
    "parm_insert_line", "parm_left_cursor", "parm_right_cursor", "parm_rindex",
    "parm_up_cursor", "pkey_key", "pkey_local", "pkey_xmit", "print_screen",
    "prtr_off", "prtr_on", "repeat_char", "reset_1string", "reset_2string",
    "reset_3string", "reset_file", "restore_cursor", "row_address",
    "save_cursor", "scroll_forward", "scroll_reverse", "set_attributes",
    "set_tab", "set_window", "tab", "to_status_line", "underline_char",
    "up_half_line", "init_prog", "key_a1", "key_a3", "key_b2", "key_c1",
    "key_c3", "prtr_non", "char_padding", "acs_chars", "plab_norm", "key_btab",
    "enter_xon_mode", "exit_xon_mode", "enter_am_mode", "exit_am_mode",
    "xon_character", "xoff_character", "ena_acs", "label_on", "label_off",
    "key_beg", "key_cancel", "key_close", "key_command", "key_copy",
    "key_create", "key_end", "key_enter", "key_exit", "key_find", "key_help",
    "key_mark", "key_message", "key_move", "key_next", "key_open",
    "key_options", "key_previous", "key_print", "key_redo", "key_reference",
    "key_refresh", "key_replace", "key_restart", "key_resume", "key_save",
    "key_suspend", "key_undo", "key_sbeg", "key_scancel", "key_scommand",
    "key_scopy", "key_screate", "key_sdc", "key_sdl", "key_select", "key_send",
    "key_seol", "key_sexit", "key_sfind", "key_shelp", "key_shome", "key_sic",
    "key_sleft", "key_smessage", "key_smove", "key_snext", "key_soptions",
    "key_sprevious", "key_sprint", "key_sredo", "key_sreplace", "key_sright",
    "key_srsume", "key_ssave", "key_ssuspend", "key_sundo", "req_for_input",
    "key_f11", "key_f12", "key_f13", "key_f14", "key_f15", "key_f16", "key_f17",
    "key_f18", "key_f19", "key_f20", "key_f21", "key_f22", "key_f23", "key_f24",
    "key_f25", "key_f26", "key_f27", "key_f28", "key_f29", "key_f30", "key_f31",
    "key_f32", "key_f33", "key_f34", "key_f35", "key_f36", "key_f37", "key_f38",
    "key_f39", "key_f40", "key_f41", "key_f42", "key_f43", "key_f44", "key_f45",
    "key_f46", "key_f47", "key_f48", "key_f49", "key_f50", "key_f51", "key_f52",
    "key_f53", "key_f54", "key_f55", "key_f56", "key_f57", "key_f58", "key_f59",
    "key_f60", "key_f61", "key_f62", "key_f63", "clr_bol", "clear_margins",
    "set_left_margin", "set_right_margin", "label_format", "set_clock",
    "display_clock", "remove_clock", "create_window", "goto_window", "hangup",
    "dial_phone", "quick_dial", "tone", "pulse", "flash_hook", "fixed_pause",
    "wait_tone", "user0", "user1", "user2", "user3", "user4", "user5", "user6",
    "user7", "user8", "user9", "orig_pair", "orig_colors", "initialize_color",
    "initialize_pair", "set_color_pair", "set_foreground", "set_background",
    "change_char_pitch", "change_line_pitch", "change_res_horz",
    "change_res_vert", "define_char", "enter_doublewide_mode",
    "enter_draft_quality", "enter_italics_mode", "enter_leftward_mode",
    "enter_micro_mode", "enter_near_letter_quality", "enter_normal_quality",
    "enter_shadow_mode", "enter_subscript_mode", "enter_superscript_mode",
    "enter_upward_mode", "exit_doublewide_mode", "exit_italics_mode",
    "exit_leftward_mode", "exit_micro_mode", "exit_shadow_mode",
    "exit_subscript_mode", "exit_superscript_mode", "exit_upward_mode",
    "micro_column_address", "micro_down", "micro_left", "micro_right",
    "micro_row_address", "micro_up", "order_of_pins", "parm_down_micro",
    "parm_left_micro", "parm_right_micro", "parm_up_micro", "select_char_set",
    "set_bottom_margin", "set_bottom_margin_parm", "set_left_margin_parm",
    "set_right_margin_parm", "set_top_margin", "set_top_margin_parm",
    "start_bit_image", "start_char_set_def", "stop_bit_image",
    "stop_char_set_def", "subscript_characters", "superscript_characters",
    "these_cause_cr", "zero_motion", "char_set_names", "key_mouse",
    "mouse_info", "req_mouse_pos", "get_mouse", "set_a_foreground",
    "set_a_background", "pkey_plab", "device_type", "code_set_init",
    "set0_des_seq", "set1_des_seq", "set2_des_seq", "set3_des_seq",
    "set_lr_margin", "set_tb_margin", "bit_image_repeat", "bit_image_newline",
    "bit_image_carriage_return", "color_names", "define_bit_image_region",
    "end_bit_image_region", "set_color_band", "set_page_length",
    "display_pc_char", "enter_pc_charset_mode", "exit_pc_charset_mode",
    "enter_scancode_mode", "exit_scancode_mode", "pc_term_options",
    "scancode_escape", "alt_scancode_esc", "enter_horizontal_hl_mode",
    "enter_left_hl_mode", "enter_low_hl_mode", "enter_right_hl_mode",
    "enter_top_hl_mode", "enter_vertical_hl_mode", "set_a_attributes",
    "set_pglen_inch", "termcap_init2", "termcap_reset", "linefeed_if_not_lf",
    "backspace_if_not_bs", "other_non_function_keys", "arrow_key_map",
    "acs_ulcorner", "acs_llcorner", "acs_urcorner", "acs_lrcorner", "acs_ltee",
    "acs_rtee", "acs_btee", "acs_ttee", "acs_hline", "acs_vline", "acs_plus",
    "memory_lock", "memory_unlock", "box_chars_1",
};
// clang-format on

namespace {

// Octal 0432 is 282, stored in the file as the bytes 0x1A 0x01. Numbers in such a file take two
// bytes each.
constexpr std::uint16_t MAGIC_16BIT = 0432;
// Octal 01036 is 542, stored as 0x1E 0x02. It widens the numbers to four bytes and changes nothing
// else in the layout read here.
constexpr std::uint16_t MAGIC_32BIT = 01036;
// This is -1 in 16 bits. The constant itself has 32 bits because parse() also compares it with
// numbers already widened to that size.
constexpr std::uint32_t ABSENT = 0xFFFF;
constexpr std::uint16_t CANCELLED = 0xFFFE;

// Prefers the error's own message and falls back to its description, so that a failed read does
// not come back as an empty text.
std::string message_of(const IoError& e) {
  return e.message.empty() ? e.describe() : e.message;
}

// Up to `n` bytes, fewer when the input ends first.
Result<std::string, std::string> read_up_to(ByteReader& in, std::size_t n) {
  // The whole size is allocated before anything is read. Both callers take it from read_length(),
  // so a file that lies about its sizes costs at most 32767 bytes here.
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    // One read may deliver less than was asked for, so each round requests the remainder behind
    // what is already stored. With n = 10 and a first read of 4, the next one asks for 6 bytes at
    // offset 4.
    auto r = in.read(std::span<unsigned char>(
        reinterpret_cast<unsigned char*>(out.data()) + got, n - got));
    if (!r) return Err{message_of(r.error())};
    if (r.value() == 0) break;
    got += r.value();
  }
  // Cut to what arrived, so that the caller can tell a short input from a full one by the size.
  out.resize(got);
  return out;
}

// For fields of fixed size, where a part is useless: unlike read_up_to(), an early end is an error
// here, even when some of the N bytes were read.
template <std::size_t N>
Result<std::array<unsigned char, N>, std::string> read_exact(ByteReader& in) {
  std::array<unsigned char, N> buf{};
  std::size_t got = 0;
  while (got < N) {
    auto r = in.read(std::span<unsigned char>(buf).subspan(got));
    if (!r) return Err{message_of(r.error())};
    if (r.value() == 0) return Err{std::string("unexpected end of file")};
    got += r.value();
  }
  return buf;
}

// Sizes are signed 16-bit; -1 is how the compiler writes an empty section.
Result<std::size_t, std::string> read_length(ByteReader& in) {
  auto raw = read_le_u16(in);
  if (!raw) return Err{std::move(raw).error()};
  // The cast brings the sign back: 0xFFFF becomes -1 and counts as an empty section, 0x8000
  // becomes -32768 and is refused below. What passes is therefore between 0 and 32767.
  const auto v = static_cast<std::int16_t>(raw.value());
  if (v == -1) return std::size_t{0};
  if (v < 0) {
    return Err{std::string("incompatible file: length fields must be  >= -1")};
  }
  return static_cast<std::size_t>(v);
}

// Used for the error text about the magic number, in the base its constants are written in. Digits
// come out lowest first and are put in front: 282 gives 2, then 3, then 4, hence "432". The loop
// body runs once even for zero, which gives "0".
std::string octal(std::uint16_t v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + (v & 7u)));
    v = static_cast<std::uint16_t>(v >> 3);
  } while (v != 0);
  return out;
}

// Splits at each bar and keeps empty pieces, so the result has at least one element: "a|b" gives
// two names and an empty text gives one empty name.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t bar = text.find('|');
    // Without a further bar the length is npos, which makes substr() take all that is left.
    names.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return names;
    text.remove_prefix(bar + 1);
  }
}

// Reads the string offsets and the table, then keys each present string.
Result<std::monostate, std::string> read_strings(ByteReader& in,
                                                 std::size_t offset_count,
                                                 std::size_t table_size,
                                                 TermInfo& info) {
  // The offsets are collected first because the table they point into comes after the last of them
  // in the stream.
  std::vector<std::uint16_t> offsets;
  offsets.reserve(offset_count);
  for (std::size_t i = 0; i < offset_count; ++i) {
    auto off = read_le_u16(in);
    if (!off) return Err{std::move(off).error()};
    offsets.push_back(off.value());
  }
  // read_up_to() rather than an exact read, so that a short table gets its own message below.
  auto table_read = read_up_to(in, table_size);
  if (!table_read) return Err{std::move(table_read).error()};
  const std::string& table = table_read.value();
  // A truncated file would otherwise pass for a description whose last
  // strings happen to be missing.
  if (table.size() < table_size) {
    return Err{std::string("invalid file: string_table shorter than declared")};
  }
  // The index is good for both name tables, since parse() has refused a larger offset_count and
  // the two tables have the same length.
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint16_t off = offsets[i];
    // An absent string gets no key at all, so a lookup does not find it.
    if (off == ABSENT) continue;
    const std::string_view key =
        STRING_NAMES[i] == "_" ? STRING_LONG_NAMES[i] : STRING_NAMES[i];
    // A cancelled string does get its key, with an empty value. This test has to come before the
    // range check: 65534 is larger than any table can be, so a single cancelled string would
    // otherwise reject the whole file.
    if (off == CANCELLED) {
      info.strings.insert_or_assign(std::string(key), std::string());
      continue;
    }
    // An offset equal to the table size passes this test, but the search below then starts at the
    // end, finds nothing and reports the missing NUL.
    if (off > table.size()) {
      return Err{
          std::string("invalid file: string offset past the end of "
                      "string_table")};
    }
    // A string runs from its offset to the next NUL, and offsets may point into the middle of
    // another string: with "abc" and a NUL in the table, offset 0 gives "abc" and offset 1 gives
    // "bc".
    const std::size_t nul = table.find('\0', off);
    if (nul == std::string::npos) {
      return Err{std::string("invalid file: missing NUL in string_table")};
    }
    info.strings.insert_or_assign(std::string(key),
                                  table.substr(off, nul - off));
  }
  return std::monostate{};
}

}  // namespace

// Copies what fits and moves the view past it, so the next call goes on from there. Once the view
// is empty each call returns 0, which callers take as the end.
IoResult<std::size_t> SpanReader::read(std::span<unsigned char> buf) {
  const std::size_t n = std::min(buf.size(), rest_.size());
  // memcpy() must not be given a null pointer even for zero bytes, and an empty span may hold one.
  if (n != 0) std::memcpy(buf.data(), rest_.data(), n);
  rest_ = rest_.subspan(n);
  return n;
}

Result<std::uint16_t, std::string> read_le_u16(ByteReader& in) {
  auto b = read_exact<2>(in);
  if (!b) return Err{std::move(b).error()};
  const auto& v = b.value();
  // The low byte comes first: 0x1A 0x01 is 26 + 1 * 256 = 282.
  return static_cast<std::uint16_t>(v[0] | (v[1] << 8));
}

Result<std::uint32_t, std::string> read_le_u32(ByteReader& in) {
  auto b = read_exact<4>(in);
  if (!b) return Err{std::move(b).error()};
  const auto& v = b.value();
  // Each byte is widened before its shift. Left alone it would become a signed int, and a top byte
  // of 0x80 or more shifted by 24 would run into the sign bit.
  return static_cast<std::uint32_t>(v[0]) |
         (static_cast<std::uint32_t>(v[1]) << 8) |
         (static_cast<std::uint32_t>(v[2]) << 16) |
         (static_cast<std::uint32_t>(v[3]) << 24);
}

Result<std::uint8_t, std::string> read_byte(ByteReader& in) {
  unsigned char b = 0;
  auto r = in.read(std::span<unsigned char>(&b, 1));
  if (!r) return Err{message_of(r.error())};
  if (r.value() == 0) return Err{std::string("end of file")};
  return std::uint8_t{b};
}

// The reader must stand at the magic number. Bytes that follow the last section read are left in
// it and are not checked.
Result<TermInfo, std::string> parse(ByteReader& in) {
  auto magic = read_le_u16(in);
  if (!magic) return Err{std::move(magic).error()};
  if (magic.value() != MAGIC_16BIT && magic.value() != MAGIC_32BIT) {
    return Err{"invalid magic number, found " + octal(magic.value())};
  }
  // Only the numbers depend on this; the sizes and string offsets have 16 bits in both formats.
  const bool wide_numbers = magic.value() == MAGIC_32BIT;

  // Five sizes in a row, in the order in which they are bound to names below. Swapping two names
  // there would still compile and misread the file.
  std::size_t sizes[5] = {};
  for (std::size_t& size : sizes) {
    auto r = read_length(in);
    if (!r) return Err{std::move(r).error()};
    size = r.value();
  }
  const auto [names_size, bool_count, number_count, offset_count, table_size] =
      sizes;
  // The size includes the closing NUL, and one is subtracted from it below. Zero would wrap around
  // to an enormous length.
  if (names_size == 0) {
    return Err{std::string(
        "incompatible file: names field must be at least 1 byte wide")};
  }
  // Fewer entries than the table has names are accepted, here and for the two counts below: the
  // capabilities past the end of the section just stay unset. A larger count would index past the
  // table.
  if (bool_count > BOOL_NAMES.size()) {
    return Err{std::string("incompatible file: more booleans than expected")};
  }
  if (number_count > NUMBER_NAMES.size()) {
    return Err{std::string("incompatible file: more numbers than expected")};
  }
  if (offset_count > STRING_NAMES.size()) {
    return Err{
        std::string("incompatible file: more string offsets than expected")};
  }

  TermInfo info;
  // The closing NUL is left for the separate read below. Input that ends inside the names is not
  // reported here: the text read so far must still be valid UTF-8, and then read_byte() fails with
  // "end of file".
  auto names = read_up_to(in, names_size - 1);
  if (!names) return Err{std::move(names).error()};
  if (!is_valid_utf8(names.value())) {
    return Err{std::string("input not utf-8")};
  }
  info.names = split_names(names.value());
  auto terminator = read_byte(in);
  if (!terminator) return Err{std::move(terminator).error()};
  // Another value here means that the declared size does not match the names, so nothing after it
  // could be located.
  if (terminator.value() != 0) {
    return Err{std::string(
        "incompatible file: missing null terminator for names section")};
  }

  for (std::size_t i = 0; i < bool_count; ++i) {
    auto b = read_byte(in);
    if (!b) return Err{std::move(b).error()};
    // Only a byte of exactly 1 sets the capability. Any other value leaves it without a key rather
    // than storing false.
    if (b.value() == 1) {
      info.bools.insert_or_assign(std::string(BOOL_NAMES[i]), true);
    }
  }
  // Numbers start on an even offset from the end of the header.
  if ((names_size + bool_count) % 2 != 0) {
    // With 20 bytes of names and 37 booleans the sum is 57, so one byte is skipped, whatever its
    // value. Leaving it unread would shift every number by a byte.
    auto pad = read_byte(in);
    if (!pad) return Err{std::move(pad).error()};
  }

  for (std::size_t i = 0; i < number_count; ++i) {
    std::uint32_t value = 0;
    if (wide_numbers) {
      auto n = read_le_u32(in);
      if (!n) return Err{std::move(n).error()};
      value = n.value();
    } else {
      auto n = read_le_u16(in);
      if (!n) return Err{std::move(n).error()};
      value = n.value();
    }
    // The compiler writes an absent number as -1 and a cancelled one as -2
    // in the field's width; both mean the terminal lacks the capability.
    // Reading them as huge counts would, for "colors", turn on colour
    // sequences the terminal does not have.
    const bool missing = value == ABSENT || value == ABSENT - 1 ||
                         (wide_numbers && value >= 0xFFFFFFFEu);
    // A missing number gets no key. In a narrow file -2 arrives as 65534, which is ABSENT - 1; in
    // a wide one it arrives as 0xFFFFFFFE. A colour count of 256 passes and is stored as it is.
    if (!missing) {
      info.numbers.insert_or_assign(std::string(NUMBER_NAMES[i]), value);
    }
  }

  // Without offsets nothing could refer to the string table, so it is not read, even if its
  // declared size is above zero.
  if (offset_count > 0) {
    auto strings = read_strings(in, offset_count, table_size, info);
    if (!strings) return Err{std::move(strings).error()};
  }
  return info;
}

// Built without any input. Eight colours go with these two sequences, which have room for one
// digit after the 3 or 4: parameter 1 gives "\x1b[31m" for setaf and "\x1b[41m" for setab, and 7
// is the last that stays within the plain colours.
TermInfo msys_terminfo() {
  TermInfo info;
  info.names = {"cygwin"};
  info.numbers.emplace("colors", 8u);
  info.strings.emplace("sgr0", "\x1b[0m");
  info.strings.emplace("bold", "\x1b[1m");
  info.strings.emplace("setaf", "\x1b[3%p1%dm");
  info.strings.emplace("setab", "\x1b[4%p1%dm");
  return info;
}

}  // namespace zolt::test
