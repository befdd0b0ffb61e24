object F: TFuzzForm
  Caption = 'a'#176'b' +
    'c'
  BorderIcons = [biSystemMenu]
  object B: TButton
    OnClick = Click
  end
end
