var annDocument = "@KIVO@AC=LINK&FN=@FNURL@@LIBRARY@";
var annList = "@KIVO@AC=ANNOTS&FN=@FNURL@#rev@REVURL@";

function annTarget() {
  var o = window.opener;
  if (!o || o.closed) return null;
  var f = o.top && o.top.kivomain && o.top.kivomain.kivodoc;
  return f ? f : o;
}

function validate(form) {
  if (!form.AU.value.replace(/\s+/g, "")) {
    alert("You must specify your name or signature !");
    form.AU.focus();
    return false;
  }
  if (!form.AH.value.replace(/\s+/g, "")) {
    alert("You must give the annotation a header !");
    form.AH.focus();
    return false;
  }
  if (form.AT.value.length > 2000) {
    alert("Your comment has " + form.AT.value.length + " characters; at most 2000 can be saved.\nPlease shorten it.");
    form.AT.focus();
    return false;
  }
  return true;
}

function showDoc() {
  var t = annTarget();
  if (t) { t.location.href = annDocument; t.focus(); } else window.location.href = annDocument;
}

function showAnn() {
  var t = annTarget();
  if (t) { t.location.href = annList; t.focus(); } else window.location.href = annList;
}
