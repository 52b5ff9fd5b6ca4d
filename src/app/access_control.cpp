/*
 * Decides whether a page may call a bridge command, refusing whatever no rule matches. Grants are
 * filtered by the configuration record, then flattened into a map from command name to rules,
 * which is built once and only read afterwards. A check looks up the command and walks its rules
 * twice, once for the calling frame and once for the top-level page. A rule counts when a window
 * or web-view label matches and its context fits the page.
 */
#include "app/access_control.h"

#include <algorithm>

#include "app/configuration.h"
#include "app/trusted_origins.h"

namespace velmoria::app {

namespace {

// The main window's label (the grants are for it alone).
constexpr std::string_view MAIN_WINDOW = "main";

std::vector<std::string_view> commands_without_frame_command() {
  std::vector<std::string_view> commands;
  for (std::string_view command : WINDOW_CONTROL_COMMANDS) {
    if (command != SET_DECORATIONS_COMMAND) commands.push_back(command);
  }
  return commands;
}

AccessRule local_rule(const AccessGrant& grant) {
  AccessRule rule;
  rule.context = AccessRule::Context::Local;
  rule.window_labels = grant.window_labels;
  rule.webview_labels = grant.webview_labels;
  return rule;
}

// A pattern that fails to compile does not stop the build of the table. The rule is kept with its
// error text and no compiled pattern, and page_allowed passes over it, so a bad pattern grants
// nothing.
AccessRule remote_rule(const AccessGrant& grant, const std::string& pattern) {
  AccessRule rule;
  rule.context = AccessRule::Context::Remote;
  rule.url_pattern = pattern;
  auto compiled = url::UrlPattern::compile(pattern);
  if (compiled) {
    rule.compiled = std::move(compiled.pattern);
  } else {
    rule.compile_error = std::move(compiled.error);
  }
  rule.window_labels = grant.window_labels;
  rule.webview_labels = grant.webview_labels;
  return rule;
}

// An empty list matches nothing, so a grant that leaves its web-view labels empty is decided by
// its window labels alone.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [text](const std::string& pattern) { return glob_matches(pattern, text); });
}

// Length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Bytes from 0xF5 up fail the test above and land here, where they count as 1. Continuation
  // bytes and 0xC0 and 0xC1 fall through to the last return, also 1.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::vector<AccessGrant> make_access_grants() {
  AccessGrant local;
  local.identifier = LOCAL_WINDOW_CONTROLS;
  local.window_labels = {std::string{MAIN_WINDOW}};
  local.local = true;
  local.commands = commands_without_frame_command();

  AccessGrant service;
  service.identifier = SERVICE_WINDOW_CONTROLS;
  service.window_labels = {std::string{MAIN_WINDOW}};
  service.local = true;
  for (std::string_view host : TRUSTED_HOSTS) {
    service.remote_urls.push_back("https://" + std::string{host} + "/*");
  }
  service.commands.assign(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end());

  std::vector<AccessGrant> grants;
  grants.push_back(std::move(local));
  grants.push_back(std::move(service));
  return grants;
}

AllowedCommands flatten_grants(std::span<const AccessGrant> grants) {
  // The span is read-only, so pointers are sorted instead of the grants. The stable sort keeps
  // grants with equal identifiers in the order given.
  std::vector<const AccessGrant*> ordered;
  for (const AccessGrant& grant : grants) ordered.push_back(&grant);
  std::stable_sort(ordered.begin(), ordered.end(), [](const AccessGrant* a, const AccessGrant* b) {
    return a->identifier < b->identifier;
  });
  AllowedCommands table;
  for (const AccessGrant* grant : ordered) {
    for (std::string_view command : grant->commands) {
      // Grants that share a command append to the same list. The order of entries does not change
      // the outcome, because page_allowed accepts the first one that fits.
      auto& entries = table[std::string{command}];
      if (grant->local) entries.push_back(local_rule(*grant));
      for (const std::string& pattern : grant->remote_urls) entries.push_back(remote_rule(*grant, pattern));
    }
  }
  return table;
}

const AllowedCommands& ALLOWED_COMMANDS() {
  // The language runs this initialiser once even when threads race to it; later calls return the
  // same table. A grant the configuration does not name is dropped here and never reaches the
  // table.
  static const AllowedCommands table = [] {
    const AppConfiguration configuration = make_app_configuration();
    std::vector<AccessGrant> in_force;
    for (AccessGrant& grant : make_access_grants()) {
      const bool named = std::find(configuration.grants.begin(), configuration.grants.end(),
                                   grant.identifier) != configuration.grants.end();
      if (named) in_force.push_back(std::move(grant));
    }
    return flatten_grants(in_force);
  }();
  return table;
}

// With "a*c" on "abcc", "a" matches and "*" is first tried as empty. "c" fails on "b", so the star
// takes "b"; "c" then matches, but text is left over, so the star takes "bc" and the last "c" ends
// both strings: a match.
bool glob_matches(std::string_view pattern, std::string_view text) noexcept {
  // Iterative matching with one back-tracking point: the last "*" seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      // "?" takes a whole UTF-8 character, not one byte. The cap keeps a sequence cut short at the
      // end of the text from moving the index past it.
      t += std::min(sequence_length(static_cast<unsigned char>(text[t])), text.size() - t);
      continue;
    }
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
      continue;
    }
    // Without an earlier "*" there is no other way to line up the two strings, so the first
    // mismatch is final.
    if (star == std::string_view::npos) return false;
    // Let the last "*" take one more character and try again after it.
    p = star + 1;
    star_text += std::min(sequence_length(static_cast<unsigned char>(text[star_text])),
                          text.size() - star_text);
    t = star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// True when one of a command's entries matches the window or web view and
// the page (local, or remote at `page_url`).
bool page_allowed(const std::vector<AccessRule>& rules, std::string_view window_label,
                  std::string_view webview_label, shell::CallContext::Kind kind,
                  const std::string& page_url) {
  // A remote page's URL is parsed once; one that does not parse matches no
  // pattern.
  std::optional<url::Url> remote_url;
  if (kind == shell::CallContext::Kind::Remote) remote_url = url::Url::parse(page_url);
  for (const AccessRule& rule : rules) {
    // Either label is enough; the rule is skipped only when both the window and the web view fail
    // to match.
    if (!any_glob_matches(rule.window_labels, window_label) &&
        !any_glob_matches(rule.webview_labels, webview_label)) {
      continue;
    }
    if (rule.context == AccessRule::Context::Local) {
      if (kind == shell::CallContext::Kind::Local) return true;
      continue;
    }
    if (kind == shell::CallContext::Kind::Remote && remote_url && rule.compiled &&
        rule.compiled->test(*remote_url)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_call_allowed(const AllowedCommands& table, std::string_view command,
                     std::string_view window_label, std::string_view webview_label,
                     const shell::CallContext& context) {
  const auto found = table.find(command);
  // A command without an entry is refused whatever the page or window.
  if (found == table.end()) return false;
  // The calling frame and the top-level page it is shown in must both be
  // allowed: a service page framed by a foreign page gets nothing.
  return page_allowed(found->second, window_label, webview_label, context.kind, context.url) &&
         page_allowed(found->second, window_label, webview_label, context.top.kind, context.top.url);
}

bool is_call_allowed(std::string_view command, std::string_view window_label,
                     std::string_view webview_label, const shell::CallContext& context) {
  return is_call_allowed(ALLOWED_COMMANDS(), command, window_label, webview_label, context);
}

shell::CallContext call_context_for(const url::Url& frame_url) {
  return shell::call_context_for(frame_url, ASSET_SCHEME, ASSET_HOST);
}

}  // namespace velmoria::app
