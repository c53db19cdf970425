// The dashboard's behaviour in the browser: tabs, dialogs, the findings
// filter, the module map's selection, the edge view toggle and the package
// metrics repository picker. It reads the page's attributes and writes
// only textContent, classes and attributes; it never asks the server.
(function () {
  'use strict';
  var TABS = ['overview', 'architecture', 'snapshots', 'activity', 'quality', 'diagnostics'];
  var FINDING_KEY = 'tarvo-selected-finding';

  function $(sel, root) { return (root || document).querySelector(sel); }
  function $$(sel, root) { return Array.prototype.slice.call((root || document).querySelectorAll(sel)); }
  function setText(el, text) { if (el) el.textContent = text; }
  function moduleURL(name) { return '/?module=' + encodeURIComponent(name) + '#architecture'; }

  // Tabs.
  var tabs = $$('[role=tab][data-tab]');
  function selectTab(name, touchFragment) {
    if (TABS.indexOf(name) < 0) name = 'overview';
    tabs.forEach(function (t) {
      var on = t.getAttribute('data-tab') === name;
      t.setAttribute('aria-selected', on ? 'true' : 'false');
      t.tabIndex = on ? 0 : -1;
    });
    $$('[role=tabpanel][data-panel]').forEach(function (p) {
      p.hidden = p.getAttribute('data-panel') !== name;
    });
    if (touchFragment) history.replaceState(null, '', '#' + name);
  }
  function tabFromFragment() { selectTab(decodeURIComponent(location.hash.replace(/^#/, '')), false); }
  tabs.forEach(function (t, i) {
    t.addEventListener('click', function () { selectTab(t.getAttribute('data-tab'), true); });
    t.addEventListener('keydown', function (e) {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      var next = tabs[(i + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
      selectTab(next.getAttribute('data-tab'), true);
      next.focus();
    });
  });
  $$('[data-goto]').forEach(function (b) {
    b.addEventListener('click', function () { selectTab(b.getAttribute('data-goto'), true); });
  });
  window.addEventListener('hashchange', tabFromFragment);
  tabFromFragment();

  var refresh = $('#refresh');
  if (refresh) refresh.addEventListener('click', function () { location.reload(); });

  // Dialogs.
  function openDialog(id) {
    var d = document.getElementById(id);
    if (!d) return;
    if (id === 'dlg-findings') filterFindings('all');
    d.classList.add('open');
  }
  function closeDialogs() { $$('.dialog.open').forEach(function (d) { d.classList.remove('open'); }); }
  $$('[data-open]').forEach(function (b) {
    b.addEventListener('click', function () { openDialog(b.getAttribute('data-open')); });
  });
  $$('.dialog [data-close]').forEach(function (b) { b.addEventListener('click', closeDialogs); });
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') closeDialogs(); });

  // Findings filter.
  function filterFindings(band) {
    var dialog = $('#dlg-findings');
    if (!dialog) return;
    $$('[data-band-filter]', dialog).forEach(function (b) {
      b.setAttribute('aria-pressed', b.getAttribute('data-band-filter') === band ? 'true' : 'false');
    });
    var groups = $$('.fgroup', dialog);
    var visible = groups.map(function (g) {
      var n = 0;
      $$('li[data-band]', g).forEach(function (row) {
        var show = band === 'all' || row.getAttribute('data-band') === band;
        row.hidden = !show;
        if (show) n++;
      });
      return n;
    });
    var largest = Math.max(1, Math.max.apply(null, visible.concat([0])));
    var total = 0;
    groups.forEach(function (g, i) {
      g.hidden = visible[i] === 0;
      setText($('.fg-count', g), String(visible[i]));
      var bar = $('.bar span', g);
      if (bar) bar.style.width = Math.round(visible[i] / largest * 100) + '%';
      total += visible[i];
    });
    setText($('#findings-shown'), String(total));
  }
  $$('[data-band-filter]').forEach(function (b) {
    b.addEventListener('click', function () { filterFindings(b.getAttribute('data-band-filter')); });
  });

  // Edge view toggle.
  var edgeToggle = $('#edge-toggle');
  if (edgeToggle) {
    edgeToggle.addEventListener('click', function () {
      var diagram = $('#edge-diagram'), table = $('#edge-table');
      var showDiagram = diagram.hidden;
      diagram.hidden = !showDiagram;
      table.hidden = showDiagram;
      edgeToggle.setAttribute('aria-pressed', showDiagram ? 'true' : 'false');
      setText($('.label', edgeToggle), showDiagram ? 'Switch to table view' : 'Switch to diagram view');
      setText($('.icon', edgeToggle), showDiagram ? '\u2637' : '\u25CE');
    });
  }

  // The module map.
  var graph = $('#module-graph');
  var nodes = graph ? $$('g.node', graph) : [];
  var edges = graph ? $$('.edge', graph) : [];
  var inspector = {
    empty: $('#insp-empty'), body: $('#insp-body'), title: $('#insp-title'), file: $('#insp-file'),
    meta: $('#insp-meta'), extra: $('#insp-extra'), members: $('#insp-members'), clear: $('#insp-clear')
  };
  function nodeById(id) {
    for (var i = 0; i < nodes.length; i++) if (nodes[i].getAttribute('data-id') === id) return nodes[i];
    return null;
  }
  function clearMarks() {
    nodes.concat(edges).forEach(function (el) { el.classList.remove('active', 'dim'); });
  }
  function clearFindingButtons() {
    $$('.finding-btn').forEach(function (b) { b.classList.remove('active'); });
  }
  function showInspector(title, file, meta, extra) {
    if (!inspector.body) return;
    inspector.empty.hidden = true;
    inspector.body.hidden = false;
    inspector.clear.hidden = false;
    setText(inspector.title, title);
    setText(inspector.file, file);
    setText(inspector.meta, meta);
    setText(inspector.extra, extra || '');
    while (inspector.members.firstChild) inspector.members.removeChild(inspector.members.firstChild);
  }
  function clearSelection() {
    clearMarks();
    clearFindingButtons();
    if (!inspector.body) return;
    inspector.body.hidden = true;
    inspector.clear.hidden = true;
    inspector.empty.hidden = false;
    [inspector.title, inspector.file, inspector.meta, inspector.extra].forEach(function (el) { setText(el, ''); });
    while (inspector.members.firstChild) inspector.members.removeChild(inspector.members.firstChild);
  }
  function selectNode(node) {
    clearMarks();
    clearFindingButtons();
    var id = node.getAttribute('data-id');
    var near = {};
    near[id] = true;
    edges.forEach(function (e) {
      var s = e.getAttribute('data-source'), t = e.getAttribute('data-target');
      if (s === id || t === id) {
        e.classList.add('active');
        near[s] = true;
        near[t] = true;
      } else {
        e.classList.add('dim');
      }
    });
    nodes.forEach(function (n) {
      var nid = n.getAttribute('data-id');
      if (nid === id) n.classList.add('active');
      else if (!near[nid]) n.classList.add('dim');
    });
    showInspector(node.getAttribute('data-name'), node.getAttribute('data-file') || '',
      node.getAttribute('data-in') + ' consumer modules \u00B7 ' + node.getAttribute('data-out') + ' dependency modules');
    var members = (node.getAttribute('data-members') || '').split('|').filter(function (m) { return m !== ''; });
    if (members.length > 0) {
      setText(inspector.extra, 'These modules import each other in a cycle. Click one to explore just that module:');
      members.forEach(function (m) {
        var b = document.createElement('button');
        b.type = 'button';
        b.textContent = m;
        b.addEventListener('click', function () { location.href = moduleURL(m); });
        inspector.members.appendChild(b);
      });
    }
  }
  function selectEdge(hit) {
    clearMarks();
    clearFindingButtons();
    var s = hit.getAttribute('data-source'), t = hit.getAttribute('data-target');
    nodes.forEach(function (n) {
      var nid = n.getAttribute('data-id');
      n.classList.add(nid === s || nid === t ? 'active' : 'dim');
    });
    edges.forEach(function (e) {
      var same = e.getAttribute('data-source') === s && e.getAttribute('data-target') === t;
      e.classList.add(same ? 'active' : 'dim');
    });
    showInspector(hit.getAttribute('data-source-name') + ' \u2192 ' + hit.getAttribute('data-target-name'),
      (hit.getAttribute('data-source-file') || 'source file unavailable') + ' \u2192 ' +
        (hit.getAttribute('data-target-file') || 'target file unavailable'),
      hit.getAttribute('data-kind') + ' \u00B7 module-level evidence');
  }
  nodes.forEach(function (n) {
    n.addEventListener('click', function () { selectNode(n); });
    n.addEventListener('keydown', function (e) { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); selectNode(n); } });
  });
  if (graph) $$('.hit', graph).forEach(function (h) { h.addEventListener('click', function () { selectEdge(h); }); });
  $$('.node-link[data-id]').forEach(function (b) {
    b.addEventListener('click', function () {
      var n = nodeById(b.getAttribute('data-id'));
      if (!n) return;
      selectNode(n);
      n.scrollIntoView({ behavior: 'smooth', block: 'center', inline: 'center' });
    });
  });
  if (inspector.clear) inspector.clear.addEventListener('click', clearSelection);

  function suggestedModules() {
    return $$('#module-list option').map(function (o) { return o.value; });
  }
  // Shows a finding in the inspector and marks the modules its evidence
  // names; navigates to the neighbourhood of a module off the map when one
  // holds the evidence. button is absent for a finding carried across a
  // navigation.
  function selectFinding(f, button, mayNavigate) {
    clearMarks();
    clearFindingButtons();
    if (button) button.classList.add('active');
    var conf = f.confidence ? f.confidence + '% \u00B7 ' : '';
    var kind = /symbol/i.test(f.title || '') ? 'symbol-level finding' : 'finding';
    showInspector(f.title || 'Selected finding', f.evidence || 'No file evidence', conf + kind, 'Map shows module imports');
    var evidence = (f.evidence || '').toLowerCase();
    if (evidence === '') return;
    var matched = {};
    var any = false;
    nodes.forEach(function (n) {
      var name = (n.getAttribute('data-name') || '').toLowerCase();
      var file = (n.getAttribute('data-file') || '').toLowerCase();
      var hit = (name !== '' && evidence.indexOf(name) >= 0) || (file !== '' && (evidence.indexOf(file) >= 0 || file.indexOf(evidence) >= 0));
      if (hit) { matched[n.getAttribute('data-id')] = true; any = true; }
      n.classList.add(hit ? 'active' : 'dim');
    });
    if (!any && mayNavigate) {
      var best = '';
      suggestedModules().forEach(function (m) {
        var lower = m.toLowerCase();
        if ((evidence === lower || evidence.indexOf(lower + '/') === 0) && m.length > best.length) best = m;
      });
      if (best !== '') {
        try { sessionStorage.setItem(FINDING_KEY, JSON.stringify(f)); } catch (err) { /* storage refused */ }
        location.href = moduleURL(best);
        return;
      }
    }
    edges.forEach(function (e) {
      var touches = matched[e.getAttribute('data-source')] || matched[e.getAttribute('data-target')];
      e.classList.add(touches ? 'active' : 'dim');
    });
  }
  $$('.finding-btn').forEach(function (b) {
    b.addEventListener('click', function () {
      selectFinding({
        title: b.getAttribute('data-title') || '',
        confidence: b.getAttribute('data-confidence') || '',
        evidence: b.getAttribute('data-evidence') || ''
      }, b, true);
    });
  });
  (function restoreFinding() {
    var stored = null;
    try {
      stored = sessionStorage.getItem(FINDING_KEY);
      sessionStorage.removeItem(FINDING_KEY);
    } catch (err) { return; }
    if (!stored) return;
    var f;
    try { f = JSON.parse(stored); } catch (err) { return; }
    if (!f || typeof f !== 'object') return;
    selectFinding({ title: String(f.title || ''), confidence: String(f.confidence || ''), evidence: String(f.evidence || '') }, null, false);
  })();

  var fit = $('#fit-toggle');
  if (fit) {
    fit.addEventListener('click', function () {
      var pane = $('#graph-pane');
      var on = pane.classList.toggle('fit');
      fit.setAttribute('aria-pressed', on ? 'true' : 'false');
      setText(fit, on ? 'Readable size' : 'Fit view');
    });
  }

  // Package metrics repository picker.
  var picker = $('#metrics-repo');
  if (picker) {
    var aggregates = {};
    try { aggregates = JSON.parse(($('#metrics-agg') || {}).textContent || '{}') || {}; } catch (err) { aggregates = {}; }
    picker.addEventListener('change', function () {
      var repo = picker.value;
      $$('#dlg-metrics [data-repo]').forEach(function (el) {
        var show = el.getAttribute('data-repo') === repo;
        // Rows take the HTML hidden attribute; points the SVG display one.
        if (el instanceof SVGElement) el.setAttribute('display', show ? 'inline' : 'none');
        else el.hidden = !show;
      });
      var agg = Object.prototype.hasOwnProperty.call(aggregates, repo) ? aggregates[repo] : null;
      if (!agg) return;
      $$('#dlg-metrics [data-agg]').forEach(function (cell) {
        var key = cell.getAttribute('data-agg');
        if (Object.prototype.hasOwnProperty.call(agg, key)) cell.textContent = String(agg[key]);
      });
    });
  }
})();
