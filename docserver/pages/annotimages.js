zannchg = new Image (34,34);
    zannchg.src = "@KIVO@VR=@RELEASE@&AC=TBIMG&IM=15";
    annchg = new Image (34,34);
    annchg.src = "@KIVO@VR=@RELEASE@&AC=TBIMG&IM=14";
    