// The naming conventions of Rails applications: how a class name becomes a
// table, a file or a route's controller, and back. Pure functions over
// texts, safe to call from any number of threads at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::railsnames {

// The acronyms an application declares (`inflect.acronym "OIDC"`): the
// lower-case word to the acronym as written. Rails camelizes such a word to
// the acronym (oidc/api_key_roles -> OIDC::APIKeyRoles with OIDC and API).
using Acronyms = std::map<std::string, std::string, std::less<>>;
// Adds an acronym under its lower-case form; an empty one is left out.
void addAcronym(Acronyms& acronyms, std::string_view acronym);

// The plural of a word as a Rails application inflects it by default:
// uncountable words (fish, series, ... at a word's end) stay, irregular
// words change at a word's end (person -> people, salesperson ->
// salespeople), then the first matching English rule decides (quiz ->
// quizzes, status -> statuses, matrix -> matrices, medium -> media,
// category -> categories, knife -> knives). The letters kept keep their
// case. Empty stays empty.
std::string pluralize(std::string_view word);

// The singular of a word, with the same uncountable and irregular words and
// the singular rules (people -> person, movies -> movie, buses -> bus,
// statuses -> status, data -> datum, categories -> category).
std::string singularize(std::string_view word);

// Whether plural names singular: equal, singular + "s" or + "es", an entry
// of a small table of irregular plurals, or the y -> ies, fe -> ves and
// f -> ves changes. Lenient on purpose: it matches foreign-key stems
// against table names, where either spelling may have been used.
bool isPluralOf(std::string_view plural, std::string_view singular);

// line_item -> LineItem: split at "_", upper-case the first byte of every
// non-empty part, join (a__b -> AB); a part that is a declared acronym in
// lower case becomes the acronym.
std::string snakeToCamel(std::string_view name, const Acronyms* acronyms = nullptr);

// user_account -> UserAccount, v2_api -> V2Api: "_" is dropped and starts
// a word, as does the first byte; a lower-case ASCII letter that starts a
// word is upper-cased; everything else ("/" included) is copied. A word
// (the bytes up to the next "_") that is a declared acronym in lower case
// becomes the acronym.
std::string camelizeClass(std::string_view name, const Acronyms* acronyms = nullptr);

// Admin::HTMLParser -> admin/html_parser: "::" becomes "/", a lone ":" is
// dropped, capitals are lower-cased, and "_" goes before a capital that
// follows a lower-case letter or digit, or that ends a run of capitals and
// is followed by a lower-case letter.
std::string underscoreClass(std::string_view constant);

// The table a model class gets by default: the plural of its last "::"
// segment in snake case (Admin::LineItem -> line_items, Person -> people).
// Bytes other than ASCII capitals are copied unchanged. A declared acronym
// not followed by a lower-case letter is one word (OAuthApp with the
// acronym OAuth -> oauth_apps).
std::string inferTableName(std::string_view qualified_class, const Acronyms* acronyms = nullptr);

// The class of a route's controller path: admin/user_profiles ->
// Admin::UserProfilesController. Each "/" segment is split at "_", the
// first byte of each non-empty piece upper-cased, the pieces joined; the
// non-empty segments are joined with "::" and "Controller" appended.
std::string ControllerClass(std::string_view controller_path, const Acronyms* acronyms = nullptr);

// Whether the text can name a controller: not empty, and every "/"-separated
// segment non-empty and made only of "a" to "z", "0" to "9" and "_".
bool IsControllerPath(std::string_view text);

// The Ruby name of the controller action a route handler designates, as the
// routes reader names it: admin/users#index gives
// Admin::UsersController#index, api/v1/users#index API::V1::UsersController
// #index where the application declares the acronym API; an already
// qualified Admin::UsersController#index stays. Empty when the handler has
// no "#" between a controller and an action, or its controller part is
// neither a qualified controller class nor a controller path (a URL, a
// blank, a lone ":").
std::string ControllerAction(std::string_view handler, const Acronyms* acronyms = nullptr);

// The controller action a route fact is handled by: the first "handled_by"
// target that holds a "#" (the routes reader wrote it with the
// application's acronyms), else the action its "handler" prop designates
// by the default inflections; empty when neither names one.
std::string RouteAction(const facts::Fact& route);

// The key under which a controller class (Api::V1::UserRolesController) and
// a handler's controller part (api/v1/user_roles) meet: api/v1/userroles.
// Lower-cased, "::" turned into "/", a final "controller" dropped when the
// text is at least 10 bytes long, then one final "_" and every other "_"
// removed.
std::string ControllerKey(std::string_view name);

}  // namespace tarvo::railsnames
