function openAnEd(params) {
  if (self.name == "kivotbar") {
    var main = top.kivomain, doc = main && main.kivodoc;
    if (!doc || !doc.document || doc.document.readyState != "complete" ||
        doc.document.getElementsByTagName("embed").length || doc.document.getElementsByTagName("object").length) {
      alert("@MSGLOADING@");
      return;
    }
    var url = String(doc.location.href);
    if (url.indexOf(".ahx") >= 0) {
      alert("@MSGHELP@");
      return;
    }
    var fn = /[?&]fn=([^&#]*)/i.exec(url);
    if (!fn || fn[1].split(".").length < 3) {
      alert("@MSGLIST@");
      return;
    }
    params += "&FN=" + fn[1];
  }
  var w = window.open(params, "annoed", "width=710,height=400,scrollbars=yes,resizable=yes");
  if (w) w.focus();
}
