#include "internal/orphans/frameworkhooks.h"

#include <algorithm>
#include <vector>

namespace tarvo::orphans {

namespace {

// A role by the ending of its type's name and the hooks the framework
// calls on it. A hook ending in "*" is a family the framework looks up by
// a prefix joined to a name of the type's own (clean_<field>,
// item_<attribute>, a serializer's get_<field>), as a loop of the
// repository reaching a family by its prefix would.
struct frameworkRole {
  std::string_view language;
  std::string_view suffix;
  std::vector<std::string_view> hooks;
  // The type's own name tells the role too: the framework takes any
  // object for it (Django's middleware is any class a setting lists), or
  // its convention names it so (a Rails controller, whose base is
  // ActionController::Base or the application's own).
  bool ducked = false;
};

// The one table to extend: Django (forms, fields, widgets, the admin,
// class-based views and their mixins, middleware, authentication backends,
// feeds, management commands, template nodes, app configs), Django REST
// framework, the standard library's logging and other common bases of
// Python's, an Ant task's setters; the hooks Rails calls on a
// controller that are no action, on a validator and on a migrator.
const std::vector<frameworkRole>& frameworkRoles() {
  static const std::vector<frameworkRole> roles = {
      {"python", "Form", {"clean", "clean_*", "save", "full_clean", "get_context", "get_initial_for_field",
                          "add_prefix", "add_initial_prefix", "has_changed"}},
      {"python", "FormSet", {"clean", "get_form_kwargs", "add_fields", "save_new", "save_existing"}},
      {"python", "Field", {"to_python", "validate", "prepare_value", "clean", "widget_attrs", "has_changed",
                           "bound_data", "label_from_instance", "get_bound_field", "formfield", "deconstruct",
                           "from_db_value", "get_prep_value", "get_db_prep_value", "get_db_prep_save", "db_type",
                           "rel_db_type", "contribute_to_class", "value_to_string", "value_from_object",
                           "get_internal_type", "pre_save", "get_choices", "to_representation", "to_internal_value",
                           "get_attribute", "get_value", "get_default", "run_validation", "get_url", "get_object",
                           "use_pk_only_optimization", "get_queryset", "display_value"}},
      {"python", "Widget", {"value_from_datadict", "value_omitted_from_data", "format_value", "get_context",
                            "render", "create_option", "optgroups", "id_for_label", "use_required_attribute",
                            "build_attrs", "decompress"}},
      {"python", "Select", {"value_from_datadict", "format_value", "get_context", "create_option", "optgroups"}},
      {"python", "Input", {"value_from_datadict", "format_value", "get_context"}},
      {"python", "Admin", {"save_model", "delete_model", "save_formset", "save_related", "get_queryset", "get_form",
                           "get_fieldsets", "get_fields", "get_exclude", "get_readonly_fields", "get_list_display",
                           "get_list_display_links", "get_list_filter", "get_search_fields", "get_search_results",
                           "get_ordering", "get_urls", "get_actions", "get_inline_instances", "has_add_permission",
                           "has_change_permission", "has_delete_permission", "has_view_permission",
                           "has_module_permission", "formfield_for_foreignkey", "formfield_for_dbfield",
                           "formfield_for_manytomany", "formfield_for_choice_field", "response_add",
                           "response_change", "lookup_allowed", "get_changeform_initial_data", "get_prepopulated_fields"}},
      {"python", "Inline", {"get_queryset", "get_formset", "get_extra", "get_max_num", "get_min_num",
                            "has_add_permission", "has_change_permission", "has_delete_permission"}},
      {"python", "Filter", {"lookups", "queryset", "choices", "expected_parameters", "has_output"}},
      {"python", "View", {"get", "post", "put", "patch", "delete", "head", "options", "dispatch", "setup",
                          "get_context_data", "get_queryset", "get_object", "get_template_names", "get_form_class",
                          "get_form_kwargs", "get_form", "get_initial", "get_success_url", "form_valid",
                          "form_invalid", "get_redirect_url", "render_to_response", "get_paginate_by",
                          "get_context_object_name", "get_serializer_class", "get_serializer",
                          "get_serializer_context", "perform_create", "perform_update", "perform_destroy",
                          "get_permissions", "get_authenticators", "get_throttles", "initial", "finalize_response",
                          "handle_exception"}},
      {"python", "ViewSet", {"list", "retrieve", "create", "update", "partial_update", "destroy",
                             "get_queryset", "get_object", "get_serializer_class", "perform_create",
                             "perform_update", "perform_destroy", "get_permissions"}},
      {"python", "Mixin", {"test_func", "handle_no_permission", "get_login_url", "get_permission_required",
                           "has_permission", "dispatch", "get_context_data"}},
      {"python", "Middleware", {"process_request", "process_view", "process_exception", "process_response",
                                "process_template_response", "process_resource"}, true},
      // An authentication backend is any object a setting lists.
      {"python", "Backend", {"authenticate", "get_user", "has_perm", "has_module_perms", "get_all_permissions",
                             "get_user_permissions", "get_group_permissions", "user_can_authenticate", "with_perm"},
       true},
      {"python", "Feed", {"items", "item_*", "title", "link", "description", "get_object", "author_name",
                          "author_email", "author_link", "categories", "feed_extra_kwargs", "feed_url", "ttl",
                          "get_context_data"}},
      {"python", "Command", {"handle", "add_arguments", "execute", "handle_label", "handle_app_config",
                             "list_commands", "get_command", "resolve_command", "invoke", "parse_args",
                             "format_help", "format_usage", "get_help", "get_usage"}},
      {"python", "Node", {"render"}},
      {"python", "Config", {"ready"}},
      // A method field's value comes from get_<field>.
      {"python", "Serializer", {"to_representation", "to_internal_value", "validate", "validate_*", "create",
                                "update", "get_*", "run_validation"}},
      {"python", "Permission", {"has_permission", "has_object_permission"}},
      {"python", "Handler", {"emit", "flush", "close", "format", "handle", "filter", "handleError", "createLock"}},
      // A handler's events and a request handler's verbs dispatch by name
      // (an SMTP server's handle_DATA, http.server's do_GET).
      {"python", "Handler", {"handle_*", "do_*"}, true},
      // The standard library's and the common libraries' bases whose
      // members a subclass overrides (a time zone, a thread, a JSON
      // encoder, an HTML parser, a database column type, a WSGI server's
      // application, a documentation tool's domain and directive, a
      // Markdown renderer and parser, a search index).
      {"python", "tzinfo", {"utcoffset", "tzname", "dst", "fromutc"}},
      {"python", "Thread", {"run"}},
      {"python", "JSONEncoder", {"default", "encode", "iterencode"}},
      {"python", "HTMLParser", {"handle_*", "unknown_decl", "error"}},
      {"python", "TypeDecorator", {"load_dialect_impl", "process_bind_param", "process_result_value",
                                   "process_literal_param", "copy", "coerce_compared_value", "bind_processor",
                                   "result_processor", "compare_values", "python_type"}},
      {"python", "Application", {"load_config", "load", "init"}},
      {"python", "Domain", {"clear_doc", "resolve_xref", "resolve_any_xref", "merge_domaindata", "process_doc",
                            "get_objects", "get_full_qualified_name", "get_type_name"}},
      {"python", "Directive", {"run"}},
      {"python", "Renderer", {"text", "emphasis", "strong", "link", "image", "codespan", "linebreak",
                              "inline_html", "paragraph", "heading", "newline", "thematic_break", "block_text",
                              "block_code", "block_quote", "block_html", "block_error", "list", "list_item",
                              "strikethrough", "finalize", "render_token"}},
      {"python", "InlineParser", {"parse_*", "tokenize_*"}},
      {"python", "SearchIndex", {"get_model", "index_queryset", "read_queryset", "build_queryset",
                                 "get_updated_field", "load_all_queryset", "should_update", "prepare", "prepare_*",
                                 "full_prepare", "update_object", "remove_object"}},
      // An Ant task's attributes are set by their names (setDestdir for
      // destdir), its nested elements added so.
      {"scala", "Task", {"set*", "add*", "create*", "execute", "init"}},
      {"python", "Formatter", {"format", "formatTime", "formatException", "formatStack"}},
      {"ruby", "Controller", {"handle_unverified_request", "verified_request?", "default_url_options",
                              "url_options", "process_action", "append_info_to_payload", "_include_layout?",
                              "render_to_body", "rescue_with_handler"}, true},
      {"ruby", "Validator", {"validate_each", "validate", "check_validity!"}},
      {"ruby", "Migrator", {"record_version_state_after_migrating", "migrated", "current_version",
                            "load_migrated"}},
  };
  return roles;
}

bool frameworkHookMatches(std::string_view hook, std::string_view member) {
  if (hook.ends_with('*')) {
    const std::string_view prefix = hook.substr(0, hook.size() - 1);
    return member.size() > prefix.size() && member.starts_with(prefix);
  }
  return hook == member;
}

}  // namespace

bool isFrameworkHook(std::string_view language, std::string_view type, std::string_view member, bool own) {
  for (const frameworkRole& role : frameworkRoles()) {
    if (role.language != language || !type.ends_with(role.suffix) || (own && !role.ducked)) continue;
    if (std::any_of(role.hooks.begin(), role.hooks.end(),
                    [member](std::string_view hook) { return frameworkHookMatches(hook, member); })) {
      return true;
    }
  }
  return false;
}

}  // namespace tarvo::orphans
