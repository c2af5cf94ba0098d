
function cNDoc(text, file, profile) {
  nextNodeIdDoc = nextNodeIdDoc + 1;
  var image = profile == 0xFFFF ? '@IMG73@' : '@IMG72@';
  return [0, nextNodeIdDoc, text, '@CURRENTURL@' + file, image, image, profile];
}

function aNDoc(parent, child) {
  parent.push(child);
  return child;
}
