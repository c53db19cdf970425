// The Ember resolver binder: the TypeScript extractor records Ember
// references as text (invoked components, route names, injected services,
// model relationships, route links); this binder turns them into relations
// the way Ember's resolver connects them at run time. A route gets
// `handled_by` its route class; a template, or the class that owns it,
// `calls` what it invokes, what it reaches through yield hashes and the
// routes it links to; a class `injects` its services; an ember-data model
// `depends_on` its related models and attribute transforms, and an adapter,
// serializer or transform the model of its name; a route class `calls` the
// template-tag component that renders its route template.
//
// Symbols are marked with the names they are invoked by (`ember_invoked_as`)
// and templates with what stayed unresolved (`ember_unresolved`); both marks
// belong to this binder and are set or removed on every run. Each repository
// with template references gets one "ember:templates" coverage fact. Every
// resolution, and every table, stays inside one repository label.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::binders::emberresolver {

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "ember-resolver"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::emberresolver
