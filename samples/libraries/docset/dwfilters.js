var dwf_js="function dwfShowPanel() {\n\
  var panel = document.getElementById(\"filters\");\n\
  if (panel) panel.innerHTML = top.dwf_html;\n\
}\n\
";
var dwf_html="<div class='dwf'><b>Categories</b><br /><label><input type='checkbox' checked='checked' /> General</label><br /><label><input type='checkbox' checked='checked' /> Operation</label></div>";
var dwf_css=".dwf { font-size: 9pt; padding: 4px; }\
.dwf b { color: #004499; }\
";
var dwf_cookie="KIVO_PS400_FILTERS";
