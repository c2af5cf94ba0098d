
}
function cNCol(text,file,prof)
{
  var link = String(file);
  var plain = link.replace(/\s+/g, '');
  var lib = null;
  try { lib = top.kivotbar.document.lib; } catch (e) { lib = null; }
  if (link.charAt(0) != '#') {
    link = 'javascript:top.OpenSL(' + JSON.stringify(plain) + ')';
    if (!isTLLupdated && lib && lib.TLL) lib.TLL.value = lib.TLL.value ? lib.TLL.value + ' ' + plain : plain;
  }
  var open, closed;
  if (prof == 0xFFFF) {
    open = '@IMG88@'; closed = '@IMG89@';
    if (!isTLLupdated && lib && lib.TSL) lib.TSL.value = plain;
  } else {
    open = '@IMG88@'; closed = '@IMG87@';
  }
  return [1, nextNodeIdCol++, text, link, open, closed, prof];
}
function aNCol(parentNode, childNode)
{
  parentNode[parentNode.length] = childNode;
  return childNode;
}
// A library of the collection opens with the collection's label.
function OpenSL(library)
{
  var url = ('@PROTOCOL@' + '@SELFURL@' + '?LI=' + encodeURIComponent(String(library)) + '&SL=' + '@LABEL@').replace(/\s+/g, '');
  top.location.href = url;
}
try { if (top !== self && typeof top.OpenSL != 'function') top.OpenSL = OpenSL; } catch (e) { }
function changeTitle()
{
  try { parent.document.title = '@TITLE@'; } catch (e) { }
}
