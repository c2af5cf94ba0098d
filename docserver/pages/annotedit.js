var annDocument = "@KIVO@AC=LINK&FN=@FNURL@@LIBRARY@";
var annList = "@KIVO@AC=ANNOTS&FN=@FNURL@#rev@REVURL@";
var maxComment = @MAXCOMMENT@;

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
  if (form.AT.value.length > maxComment) {
    alert("Your comment has " + form.AT.value.length + " characters; at most " + maxComment + " can be saved.\nPlease shorten it.");
    form.AT.focus();
    return false;
  }
  // The form goes out in the page's address; a longer one would be refused
  // and the typed text lost.
  var length = formSentLength(form);
  if (length > maxQueryLength) {
    alert("Your annotation is too long to be sent: it takes " + length + " characters of the page address, at most " +
          maxQueryLength + " are possible.\nA character outside the Western European ones takes up to 13.\n" +
          "Please shorten it; your text stays in the form.");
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
