object FADC: TFuzzForm
  Left = 0
  Top = 0
  Width = 700
  Height = 560
  HorzScrollBar.Range = 980
  VertScrollBar.Range = 530
  BorderIcons = []
  BorderStyle = bsSingle
  Caption = 'ADC'
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  FormStyle = fsMDIChild
  KeyPreview = False
  Visible = True
  WindowState = wsMaximized
  OnKeyPress = Key
  object GroupBox1: TGroupBox
    Left = 8
    Top = 8
    Width = 665
    Height = 233
    Caption = 'Battery'
    TabOrder = 1
    object lb_GroupBox1_adcpin: TLabel
      Left = 24
      Top = 20
      Width = 200
      Height = 13
      Caption = 'Measurements at ADC PIN'
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object lb_GroupBox1_sensor: TLabel
      Left = 440
      Top = 20
      Width = 200
      Height = 13
      Caption = 'Measurements at Sensor Interface'
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object lb_ed_meas_idbat: TLabel
      Left = 8
      Top = 51
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Battery ID BSI'
    end
    object ed_meas_idbat: TEdit
      Left = 104
      Top = 48
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 2
      TabStop = False
    end
    object lb_ed_meas_idbat_unit: TLabel
      Left = 185
      Top = 51
      Width = 32
      Height = 13
      Caption = '[mV]'
    end
    object lb_ed_IDBATPullupCurrent: TLabel
      Left = 223
      Top = 43
      Width = 78
      Height = 26
      AutoSize = False
      Caption = 'Set IDBAT Pullup Current'
      WordWrap = True
    end
    object ed_IDBATPullupCurrent: TEdit
      Left = 304
      Top = 48
      Width = 49
      Height = 21
      TabOrder = 1
      Text = '40000'
      OnKeyPress = Key
    end
    object lb_ed_IDBATPullupCurrent_unit: TLabel
      Left = 359
      Top = 51
      Width = 32
      Height = 13
      Caption = '[nA]'
    end
    object lb_ed_idbat: TLabel
      Left = 400
      Top = 51
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Battery ID resistance'
    end
    object ed_idbat: TEdit
      Left = 523
      Top = 48
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 3
      TabStop = False
    end
    object lb_ed_idbat_unit: TLabel
      Left = 604
      Top = 51
      Width = 32
      Height = 13
      Caption = '[Ohm]'
    end
    object lb_ed_meas_tbat: TLabel
      Left = 8
      Top = 78
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'TBAT'
    end
    object ed_meas_tbat: TEdit
      Left = 104
      Top = 75
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 4
      TabStop = False
    end
    object lb_ed_meas_tbat_unit: TLabel
      Left = 185
      Top = 78
      Width = 32
      Height = 13
      Caption = '[mV]'
    end
    object lb_ed_TBATPullupCurrent: TLabel
      Left = 223
      Top = 70
      Width = 78
      Height = 26
      AutoSize = False
      Caption = 'Set TBAT Pullup Current'
      WordWrap = True
    end
    object ed_TBATPullupCurrent: TEdit
      Left = 304
      Top = 75
      Width = 49
      Height = 21
      TabOrder = 0
      Text = '40000'
      OnKeyPress = Key
    end
    object lb_ed_TBATPullupCurrent_unit: TLabel
      Left = 359
      Top = 78
      Width = 32
      Height = 13
      Caption = '[nA]'
    end
    object lb_ed_tbat: TLabel
      Left = 400
      Top = 78
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'TBAT'
    end
    object ed_tbat: TEdit
      Left = 523
      Top = 75
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 5
      TabStop = False
    end
    object lb_ed_tbat_unit: TLabel
      Left = 604
      Top = 78
      Width = 32
      Height = 13
      Caption = '['#176'C]'
    end
    object lb_ed_meas_vchr: TLabel
      Left = 8
      Top = 105
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Charger Voltage'
    end
    object ed_meas_vchr: TEdit
      Left = 104
      Top = 102
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 6
      TabStop = False
    end
    object lb_ed_meas_vchr_unit: TLabel
      Left = 185
      Top = 105
      Width = 32
      Height = 13
      Caption = '[uV]'
    end
    object lb_ed_ibat: TLabel
      Left = 400
      Top = 105
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'IBAT/IHW Battery'
    end
    object ed_ibat: TEdit
      Left = 523
      Top = 102
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 7
      TabStop = False
    end
    object lb_ed_ibat_unit: TLabel
      Left = 604
      Top = 105
      Width = 32
      Height = 13
      Caption = '[mA]'
    end
    object lb_ed_meas_vbat: TLabel
      Left = 8
      Top = 133
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = ' Battery Voltage'
    end
    object ed_meas_vbat: TEdit
      Left = 104
      Top = 130
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 8
      TabStop = False
    end
    object lb_ed_meas_vbat_unit: TLabel
      Left = 185
      Top = 133
      Width = 32
      Height = 13
      Caption = '[uV]'
    end
    object lb_ed_vbat: TLabel
      Left = 400
      Top = 133
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Battery Voltage'
    end
    object ed_vbat: TEdit
      Left = 524
      Top = 130
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 9
      TabStop = False
    end
    object lb_ed_vbat_unit: TLabel
      Left = 604
      Top = 133
      Width = 32
      Height = 13
      Caption = '[mV]'
    end
    object lb_ed_meas_vchr_usb: TLabel
      Left = 8
      Top = 160
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'USB Chr. Voltage'
    end
    object ed_meas_vchr_usb: TEdit
      Left = 105
      Top = 157
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      Enabled = False
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 10
    end
    object lb_ed_meas_vchr_usb_unit: TLabel
      Left = 185
      Top = 160
      Width = 32
      Height = 13
      Caption = '[uV]'
    end
  end
  object GroupBox2: TGroupBox
    Left = 8
    Top = 247
    Width = 665
    Height = 210
    Caption = 'Miscellaneous'
    TabOrder = 2
    object lb_GroupBox2_adcpin: TLabel
      Left = 24
      Top = 20
      Width = 200
      Height = 13
      Caption = 'Measurements at ADC PIN'
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object lb_GroupBox2_sensor: TLabel
      Left = 440
      Top = 20
      Width = 200
      Height = 13
      Caption = 'Measurements at Sensor Interface'
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object lb_ed_meas_trf: TLabel
      Left = 8
      Top = 55
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'TRF'
    end
    object ed_meas_trf: TEdit
      Left = 104
      Top = 52
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 2
      TabStop = False
    end
    object lb_ed_meas_trf_unit: TLabel
      Left = 185
      Top = 55
      Width = 32
      Height = 13
      Caption = '[mV]'
    end
    object lb_ed_TRFPullupCurrent: TLabel
      Left = 223
      Top = 47
      Width = 78
      Height = 26
      AutoSize = False
      Caption = 'Set TRF Pullup Current'
      WordWrap = True
    end
    object ed_TRFPullupCurrent: TEdit
      Left = 301
      Top = 52
      Width = 52
      Height = 21
      TabOrder = 0
      Text = '40000'
      OnKeyPress = Key
    end
    object lb_ed_TRFPullupCurrent_unit: TLabel
      Left = 359
      Top = 55
      Width = 32
      Height = 13
      Caption = '[nA]'
    end
    object lb_ed_trf: TLabel
      Left = 400
      Top = 55
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'TRF'
    end
    object ed_trf: TEdit
      Left = 523
      Top = 52
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 3
      TabStop = False
    end
    object lb_ed_trf_unit: TLabel
      Left = 604
      Top = 55
      Width = 32
      Height = 13
      Caption = '['#176'C]'
    end
    object lb_ed_idpcb: TLabel
      Left = 8
      Top = 83
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'PA ID'
    end
    object ed_idpcb: TEdit
      Left = 104
      Top = 80
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 4
      TabStop = False
    end
    object lb_ed_idpcb_unit: TLabel
      Left = 185
      Top = 83
      Width = 32
      Height = 13
      Caption = '[mV]'
    end
    object lb_ed_IDPCBPullupCurrent: TLabel
      Left = 223
      Top = 75
      Width = 78
      Height = 26
      AutoSize = False
      Caption = 'Set IDPA Pullup Current'
      WordWrap = True
    end
    object ed_IDPCBPullupCurrent: TEdit
      Left = 301
      Top = 80
      Width = 52
      Height = 21
      TabOrder = 1
      Text = '40000'
      OnKeyPress = Key
    end
    object lb_ed_IDPCBPullupCurrent_unit: TLabel
      Left = 359
      Top = 83
      Width = 32
      Height = 13
      Caption = '[nA]'
    end
    object lb_ed_tbbic: TLabel
      Left = 400
      Top = 83
      Width = 119
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Chip Temperature'
    end
    object ed_tbbic: TEdit
      Left = 523
      Top = 80
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 5
      TabStop = False
    end
    object lb_ed_tbbic_unit: TLabel
      Left = 604
      Top = 83
      Width = 32
      Height = 13
      Caption = '['#176'C]'
    end
    object lb_ed_idacc: TLabel
      Left = 8
      Top = 112
      Width = 92
      Height = 13
      Alignment = taRightJustify
      AutoSize = False
      Caption = 'Accessory ID'
    end
    object ed_idacc: TEdit
      Left = 104
      Top = 109
      Width = 75
      Height = 21
      BiDiMode = bdRightToLeft
      Color = clBtnFace
      ParentBiDiMode = False
      ReadOnly = True
      TabOrder = 6
      TabStop = False
    end
    object lb_ed_idacc_unit: TLabel
      Left = 185
      Top = 112
      Width = 32
      Height = 13
      Caption = '[uV]'
    end
  end
  object butReadAll: TButton
    Left = 303
    Top = 472
    Width = 75
    Height = 25
    Caption = 'Read All'
    TabOrder = 0
    OnClick = Click
  end
end
