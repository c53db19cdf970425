// The Architecture panel (the module map, its inspector and table, the
// graph summary) and the services and cross-repo edges dialogs.
#include "pkg/dashboard/page_parts.h"

namespace tarvo::dashboard::page_parts {
namespace {

// The form submits with GET, so the browser puts the chosen name into the address as the module
// query and the server draws the page again around it. The suggestions come from AllModules rather
// than from the drawn Nodes, so a module left off the map can still be picked.
void writeModuleSearch(HtmlWriter& w, const moduleGraphView& g) {
  w << "<form class=\"search\" method=\"get\"";
  w.Action(PageUrl("/#architecture"));
  w << "><input type=\"search\" name=\"module\" list=\"module-list\" placeholder=\"Find a module\" "
       "aria-label=\"Module\"";
  // The box keeps the current focus name after the reload, so the visitor sees which module the
  // map is centred on.
  w.Attr("value", g.FocusName);
  w << "><datalist id=\"module-list\">";
  for (const std::string& name : g.AllModules) {
    w << "<option";
    w.Attr("value", name);
    w << "></option>";
  }
  // The second button needs its explicit type: inside a form a button submits by default, and a
  // click on it would reload the page.
  w << "</datalist><button type=\"submit\">Explore</button>"
       "<button type=\"button\" id=\"fit-toggle\" aria-pressed=\"false\">Fit view</button></form>";
}

// The chips state how much of the graph is on the map. Without a focus, 40 nodes out of a Total of
// 120 read "40 of 120 connected modules shown"; with one, the module's name takes the place of the
// counts.
void writeModuleChips(HtmlWriter& w, const moduleGraphView& g) {
  w << "<div class=\"chips\"><span class=\"chip\">Module graph</span><span class=\"chip\">";
  if (g.Focused) {
    w << "Neighborhood of ";
    w.Text(g.FocusName);
  } else {
    w.Int(static_cast<int64_t>(g.Nodes.size()));
    w << " of ";
    w.Int(g.Total);
    w << " connected modules shown";
  }
  w << "</span><span class=\"chip\">";
  w.Int(static_cast<int64_t>(g.Edges.size()));
  w << " visible module " << plural(static_cast<int64_t>(g.Edges.size()), "dependency", "dependencies");
  // Hidden edges are admitted in the same chip, so the edge count is not taken for the whole
  // graph: 60 drawn and 12 omitted read "60 visible module dependencies (12 hidden for clarity)".
  if (g.OmittedEdges > 0) {
    w << " (";
    w.Int(g.OmittedEdges);
    w << " hidden for clarity)";
  }
  w << "</span>";
  if (!g.Focused) w << "<span class=\"chip\">Layered by dependency direction</span>";
  if (g.ClusterCount > 0) {
    w << "<span class=\"chip\">";
    w.Int(g.ClusterCount);
    w << " cyclic " << plural(g.ClusterCount, "cluster", "clusters") << " collapsed</span>";
  }
  w << "</div>";
}

void writeModuleNote(HtmlWriter& w, const moduleGraphView& g) {
  w << "<p class=\"muted\">";
  // AllModules feeds the search list and may be cut short. The text then gives its size beside
  // Total, so a name missing from the suggestions is not read as a module that does not exist.
  if (g.AllModulesTruncated) {
    w << "Search covers the ";
    w.Int(static_cast<int64_t>(g.AllModules.size()));
    w << " most-connected of ";
    w.Int(g.Total);
    w << " connected modules. ";
  } else {
    w << "Search covers all ";
    w.Int(g.Total);
    w << " connected modules. ";
  }
  if (g.Focused) {
    w << "Shows the selected module and its direct dependencies. <a";
    // This address carries no module query, so following it brings back the unfocused overview.
    w.Href(PageUrl("/#architecture"));
    w << ">Clear focus</a>";
  } else {
    w << "Select a module to see what it depends on and what depends on it.";
  }
  if (g.ClusterCount > 0) w << " Dashed \u27F2 nodes group a cycle of modules \u2014 click for members.";
  w << "</p>";
}

// Writes an element that is still open: the caller adds its own attributes and must then write the
// closing "/>". That lets one routine serve both the visible stroke and the hit stroke, with the
// same geometry and the same data-source and data-target.
void writeEdgeGeometry(HtmlWriter& w, const moduleEdge& e, Markup cls) {
  // A curved edge is a quadratic path from point 1 to point 2, bent toward the control point. Ends
  // (10,20) and (90,20) with control (50,0) give d="M10 20 Q50 0 90 20". A straight edge needs
  // only a line.
  if (e.Curve) {
    w << "<path class=\"" << cls << "\" d=\"M";
    w.Int(e.X1) << " ";
    w.Int(e.Y1) << " Q";
    w.Int(e.CX) << " ";
    w.Int(e.CY) << " ";
    w.Int(e.X2) << " ";
    w.Int(e.Y2) << "\"";
  } else {
    w << "<line class=\"" << cls << "\"";
    w.Attr("x1", e.X1).Attr("y1", e.Y1).Attr("x2", e.X2).Attr("y2", e.Y2);
  }
  w.Attr("data-source", e.Source).Attr("data-target", e.Target);
}

// SVG paints in document order, so edges are written before nodes and the boxes cover the line
// ends. Coordinates are used as given; nothing is laid out here.
void writeModuleSvg(HtmlWriter& w, const moduleGraphView& g) {
  w << "<svg id=\"module-graph\" class=\"graph\" role=\"img\" aria-label=\"Module dependency graph\"";
  w.Attr("width", g.Width).Attr("height", g.Height);
  w << " viewBox=\"0 0 ";
  w.Int(g.Width) << " ";
  w.Int(g.Height) << "\">";
  // With refX at 9 of 10 the arrow's tip falls on the end of the edge instead of past it. The id
  // must stay different from the service diagram's edge-arrow, because both drawings can be in the
  // same document and url(#...) looks an id up in all of it.
  w << "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
       "orient=\"auto\"><path class=\"arrow-head\" d=\"M0,0L10,5L0,10z\"></path></marker></defs>";
  // Each edge is written twice on the same geometry: the visible stroke with the arrowhead, then a
  // "hit" stroke that carries the names, files and kind. Both need the data-source and data-target
  // ids, so that they can be matched to their nodes.
  for (const moduleEdge& e : g.Edges) {
    writeEdgeGeometry(w, e, "edge");
    w << " marker-end=\"url(#arrow)\"/>";
    writeEdgeGeometry(w, e, "hit");
    w.Attr("data-source-name", e.SourceName).Attr("data-target-name", e.TargetName);
    w.Attr("data-source-file", e.SourceFile).Attr("data-target-file", e.TargetFile).Attr("data-kind", e.Kind);
    w << "/>";
  }
  for (const moduleNode& n : g.Nodes) {
    // The tabindex makes the group reachable by keyboard, which an SVG group is not by itself.
    w << "<g tabindex=\"0\"";
    w.Attr("class", "node role-" + std::string(n.Role));
    w.Attr("data-id", n.ID).Attr("data-role", n.Role).Attr("data-name", n.Name).Attr("data-file", n.File);
    w.Attr("data-in", n.FanIn).Attr("data-out", n.FanOut).Attr("data-members", n.MembersAttr());
    w << "><title>";
    w.Text(n.Tooltip);
    w << "</title><rect";
    w.Attr("x", n.X).Attr("y", n.Y);
    // The box size is fixed here while the edge ends come ready-made from the view, so a change of
    // size does not move the edges with it. X and Y are the top left corner: a node at (100,40)
    // spans to (254,76) and its label starts at (109,62).
    w << " width=\"154\" height=\"36\" rx=\"8\"></rect><text";
    w.Attr("x", n.X + 9).Attr("y", n.Y + 22);
    w << ">";
    w.Text(n.Display);
    w << "</text></g>";
  }
  w << "</svg>";
}

// The server writes the unselected state only: the detail elements start empty, and both they and
// the clear button start hidden. The ids are the handles by which they can be filled in, so they
// must agree with the inline script.
void writeInspector(HtmlWriter& w, const pageData& p) {
  w << "<aside class=\"inspector\" id=\"inspector\"><h4>Select a module, dependency, or finding to inspect it.</h4>"
       "<p id=\"insp-empty\" class=\"muted\">Nothing selected. Choose a node or edge on the map.</p>"
       "<div id=\"insp-body\" hidden><h5 id=\"insp-title\"></h5><p id=\"insp-file\" class=\"muted\"></p>"
       "<p id=\"insp-meta\"></p><p id=\"insp-extra\" class=\"muted\"></p><div id=\"insp-members\" "
       "class=\"members\"></div></div><button type=\"button\" id=\"insp-clear\" hidden>Clear selection</button>";
  if (!p.Insights.empty()) {
    w << "<div class=\"insp-findings\"><h4>Findings</h4>";
    for (const insightGroup& g : p.Insights) {
      w << "<details><summary><span class=\"label\">";
      w.Text(g.Label);
      w << "</span><span class=\"count\">";
      w.Int(g.Count);
      w << "</span></summary>";
      for (const insightRow& row : g.Items) {
        w << "<button type=\"button\" class=\"finding-btn\"";
        // Title, confidence and evidence are repeated as attributes so that a click can be
        // answered from the button alone, without picking the visible text apart.
        w.Attr("data-title", row.Title).Attr("data-confidence", row.Confidence).Attr("data-evidence", row.Evidence);
        w << "><span class=\"f-title\">";
        w.Text(row.Title);
        w << "</span><span class=\"f-meta\">";
        w.Int(row.Confidence);
        w << "% \u00B7 ";
        w.Text(row.Evidence);
        w << "</span></button>";
      }
      w << "</details>";
    }
    // openerStart leaves its button open for a caption, so the text and the closing tag have to
    // follow. This sits inside the check for findings because the findings dialog is written under
    // the same condition.
    openerStart(w, kFindingsDialog);
    w << "review all</button></div>";
  }
  w << "</aside>";
}

// Rows follow the order of Nodes; nothing is sorted here. Each button carries the same data-id as
// the node's group in the drawing, which ties the row to the box.
void writeModuleTable(HtmlWriter& w, const moduleGraphView& g) {
  w << "<section class=\"block\"><h3>Most-connected modules in this view</h3><p class=\"muted\">These are "
       "module-import counts; symbol-level finding counts may be higher.</p><table><thead><tr><th>Module</th>"
       "<th>File</th><th>Consumer modules</th><th>Dependency modules</th><th>Connections</th></tr></thead><tbody>";
  for (const moduleNode& n : g.Nodes) {
    w << "<tr><td><button type=\"button\" class=\"link node-link\"";
    w.Attr("data-id", n.ID);
    w << ">";
    w.Text(n.Name);
    w << "</button></td><td>";
    w.Text(n.File);
    w << "</td><td>";
    w.Int(n.FanIn) << "</td><td>";
    w.Int(n.FanOut) << "</td><td>";
    w.Int(n.Degree) << "</td></tr>";
  }
  w << "</tbody></table></section>";
}

// Chooses between three outcomes: the note when no graph is loaded, nothing at all when the graph
// has nothing to summarize, and the cards otherwise.
void writeGraphSummary(HtmlWriter& w, const pageData& p) {
  if (!p.Graph) {
    w << "<p class=\"muted\">";
    w.Text(p.GraphNote);
    w << "</p>";
    return;
  }
  const facts::GraphReceipt& g = *p.Graph;
  const int64_t repos = g.repos ? static_cast<int64_t>(g.repos->size()) : 0;
  // One repository with no services and no cross-repo edges would only give empty cards. One
  // repository with two services still gets the section, but without the Repositories card, which
  // needs more than one.
  if (repos <= 1 && g.service_count <= 0 && g.cross_repo_edge_count <= 0) return;
  w << "<section class=\"block\"><h3>Graph summary</h3><div class=\"cards\">";
  if (repos > 1) cardInt(w, "Repositories", repos);
  // The count comes from the receipt but the dialog is built from the row list, so the card opens
  // the dialog only when there are rows. Testing the count instead could leave a button with no
  // dialog behind it.
  cardMaybeOpener(w, "Services", g.service_count, !p.Services.empty(), kServicesDialog);
  cardMaybeOpener(w, "Cross-repo edges", g.cross_repo_edge_count, !p.CrossRepoEdges.empty(), kEdgesDialog);
  w << "</div></section>";
}

void writeEdgeTable(HtmlWriter& w, const std::vector<edgeRow>& edges) {
  w << "<table><thead><tr><th>Consumer</th><th></th><th>Provider</th></tr></thead><tbody>";
  for (const edgeRow& e : edges) {
    w << "<tr><td>";
    w.Text(e.Consumer);
    w << "</td><td>\u2192</td><td>";
    w.Text(e.Provider);
    w << "</td></tr>";
  }
  w << "</tbody></table>";
}

// Draws the service edges as curves under the nodes, in coordinates the view has already worked
// out. The viewBox repeats the width and height, so one unit is one pixel at the natural size.
void writeEdgeDiagram(HtmlWriter& w, const diagramView& d) {
  w << "<svg class=\"diagram\" role=\"img\" aria-label=\"Service dependency diagram\"";
  w.Attr("width", d.Width).Attr("height", d.Height);
  w << " viewBox=\"0 0 ";
  w.Num(d.Width) << " ";
  w.Num(d.Height) << "\"><defs><marker id=\"edge-arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
                     "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\"><path class=\"arrow-head\" "
                     "d=\"M0,0L10,5L0,10z\"></path></marker></defs>";
  for (const diagramEdge& e : d.Edges) {
    w << "<path d=\"M";
    w.Num(e.X1) << " ";
    w.Num(e.Y1) << " Q";
    w.Num(e.CX) << " ";
    w.Num(e.CY) << " ";
    w.Num(e.X2) << " ";
    w.Num(e.Y2) << "\" marker-end=\"url(#edge-arrow)\"></path>";
  }
  for (const diagramNode& n : d.Nodes) {
    w << "<g><title>";
    w.Text(n.Name);
    w << "</title><circle r=\"5\"";
    w.Attr("cx", n.X).Attr("cy", n.Y);
    w << "></circle><text";
    // LabelX and Anchor come from the view, which decides the side the label stands on. The
    // baseline is 4 below the circle's centre so the text looks level with it: a node at Y 60 has
    // its label at 64.
    w.Attr("x", n.LabelX).Attr("y", n.Y + 4).Attr("text-anchor", n.Anchor);
    w << ">";
    w.Text(n.Name);
    w << "</text></g>";
  }
  w << "</svg>";
}

}  // namespace

// Without a module graph the search, map, inspector and table are all left out for one sentence.
// The graph summary comes after the branch, so it is written either way.
void writeArchitecturePanel(HtmlWriter& w, const pageData& p) {
  if (const moduleGraphView* g = p.ModuleGraph.get()) {
    writeModuleSearch(w, *g);
    writeModuleChips(w, *g);
    writeModuleNote(w, *g);
    w << "<div class=\"explorer\"><div>";
    if (g->Focused) {
      w << "<div class=\"captions\"><span>Consumers</span><span>Selected module</span><span>Dependencies</span></div>";
    }
    w << "<div class=\"graph-pane\" id=\"graph-pane\">";
    writeModuleSvg(w, *g);
    w << "</div>";
    if (g->Limited) {
      // Both arms are wrapped in Markup because two bare literals of different length would make
      // the conditional a plain char pointer, which is no longer known to be markup.
      w << (g->Focused ? Markup("<p class=\"muted\">This neighborhood is bounded to keep individual relationships "
                                "inspectable.</p>")
                       : Markup("<p class=\"muted\">The overview shows the most-connected modules and a "
                                "representative backbone; search reaches every module.</p>"));
    }
    w << "</div>";
    writeInspector(w, p);
    w << "</div>";
    writeModuleTable(w, *g);
  } else {
    w << "<p class=\"muted\">No module dependencies loaded yet.</p>";
  }
  writeGraphSummary(w, p);
}

// Each dialog is written only when it has rows, the same test the cards use before they become
// openers. Change one side and the other must follow.
void writeGraphDialogs(HtmlWriter& w, const pageData& p) {
  if (!p.Services.empty()) {
    dialogOpen(w, kServicesDialog, "Services");
    dialogBody(w);
    w << "<table><thead><tr><th>Service</th><th>Depends on</th></tr></thead><tbody>";
    for (const serviceRow& s : p.Services) {
      w << "<tr><td>";
      w.Text(s.Name);
      w << "</td><td>";
      w.Int(s.DependsOn) << "</td></tr>";
    }
    w << "</tbody></table>";
    dialogEnd(w);
  }
  if (!p.CrossRepoEdges.empty()) {
    dialogOpen(w, kEdgesDialog, "Cross-repo edges");
    if (p.EdgeDiagram) {
      // The toggle goes between dialogOpen and dialogBody, which puts it ahead of the body. It
      // starts pressed because the diagram shows first and the table is hidden; its label names
      // the view a click leads to.
      w << "<button type=\"button\" id=\"edge-toggle\" aria-pressed=\"true\"><span class=\"icon\" "
           "aria-hidden=\"true\">\u2637</span> <span class=\"label\">Switch to table view</span></button>";
      dialogBody(w);
      w << "<div id=\"edge-diagram\">";
      writeEdgeDiagram(w, *p.EdgeDiagram);
      w << "</div><div id=\"edge-table\" hidden>";
      writeEdgeTable(w, p.CrossRepoEdges);
      w << "</div>";
    } else {
      // With no diagram there is nothing to switch to, so the table stands alone and visible,
      // without the toggle.
      dialogBody(w);
      writeEdgeTable(w, p.CrossRepoEdges);
    }
    dialogEnd(w);
  }
}

}  // namespace tarvo::dashboard::page_parts
