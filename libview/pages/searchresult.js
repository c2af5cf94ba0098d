<script type="text/javascript">
<!--
// The result page of a library search, inside the library frame: sorting
// by a column, the folder link that opens the tree at a folder, and the
// check boxes that share the tree's selection.

// Loads the page again with the sort key and order.
function sortDisplay(ba, od) {
  var href = String(location.href);
  href = withParam(href, 'BA', ba);
  href = withParam(href, 'OD', od);
  var box = document.getElementById('controlCheck');
  if (box) box.checked = false;
  location.href = href;
}

function withParam(href, name, value) {
  var hash = href.indexOf('#');
  if (hash >= 0) href = href.substring(0, hash);
  var re = new RegExp('([?&])' + name + '=[^&]*', 'i');
  var pair = name + '=' + encodeURIComponent(value);
  if (re.test(href)) return href.replace(re, '$1' + pair);
  return href + (href.indexOf('?') < 0 ? '?' : '&') + pair;
}

// A bare '&' as the tree's labels hold it.
function ampEsc(text) { return String(text).replace(/&(?!amp;)/g, '&amp;'); }

function withoutStop(text) { return String(text).replace(/\.$/, ''); }

// Whether the tree node carries the folder label.
function checkHit(node, label) {
  return node && node[0] != -1 && withoutStop(node[2]) == withoutStop(ampEsc(label));
}

// Opens the folders of the path (labels from the top) with every other
// folder closed; the number of tree rows above the last one, or -1.
function openFolderPath(labels) {
  var t = parent;
  if (!t.fT || !t.closeAll) return -1;
  var node = t.fT;
  t.closeAll(node);
  node[0] = 1;
  var rows = 1, i = 0;
  if (labels.length > 1 && checkHit(node, labels[0])) i = 1;
  for (; i < labels.length; i++) {
    var found = -1;
    for (var k = 6; k < node.length; k++)
      if (checkHit(node[k], labels[i])) { found = k; break; }
    if (found < 0) break;
    rows += found - 6 + 1;
    node = node[found];
    node[0] = 1;
  }
  return rows;
}

// The tree shows the folder's row near its top, in steps of one row.
function scrollFolder(rows) {
  if (rows > 2) parent.pendingScroll = (rows - 2) * 20;
}

function openFolder(sysPath) {
  var rows = openFolderPath(String(sysPath).split(' / '));
  if (rows < 0) return;
  scrollFolder(rows);
  parent.showTree();
}

// The tree's node of a library id, or -1.
function libNode(id) {
  var nodes = parent.nodes || [];
  for (var i = 0; i < nodes.length; i++)
    if (nodes[i] && nodes[i][0] == -1 && String(nodes[i][3]) == String(id)) return i;
  return -1;
}

// A library's check box: the selection of the tree.
function pick(box, id, type, plus) {
  if (!parent.cC) return false;
  var n = libNode(id), node = n >= 0 ? parent.nodes[n] : null;
  return parent.cC(id, n, type, node ? node[5][0] : '', plus, node ? node[5][5] : 0);
}

// The rows learn their tree nodes (for the context menu) and show the
// libraries selected already.
function pageLoaded() {
  try {
    var rows = document.getElementsByTagName('tr');
    for (var i = 0; i < rows.length; i++) {
      var id = rows[i].getAttribute('data-id');
      if (id === null) continue;
      var n = libNode(id);
      if (n >= 0) rows[i].setAttribute('data-node', n);
      var box = rows[i].getElementsByTagName('input')[0];
      if (box && parent.selectedLibs && parent.selectedLibs[id]) box.checked = true;
    }
    var all = document.getElementById('controlCheck');
    if (all && !parent.selectedCount) all.checked = false;
    parent.treeLoaded = 1;
    if (parent.enableBut) parent.enableBut('showlibs1');
  } catch (e) {}
}
//-->
</script>
