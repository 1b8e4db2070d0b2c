object Form1: TForm1
  Left = 192
  Top = 133
  AutoSize = True
  BorderStyle = bsSingle
  Caption = 'Lumora'
  ClientHeight = 200
  ClientWidth = 300
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Menu = MainMenu1
  OldCreateOrder = False
  OnCreate = FormCreate
  OnMouseDown = FormMouseDown
  OnMouseMove = FormMouseMove
  OnMouseUp = FormMouseUp
  OnMouseWheelDown = FormMouseWheelDown
  OnMouseWheelUp = FormMouseWheelUp
  PixelsPerInch = 96
  TextHeight = 12
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 300
    Height = 200
    AutoSize = True
    Enabled = False
    Picture.Data = <START>
  end
  object FileListBox1: TFileListBox
    Left = 16
    Top = 24
    Width = 145
    Height = 33
    ItemHeight = 12
    Mask = '*.bmp'
    TabOrder = 0
    Visible = False
  end
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = 'ファイル'
      object N1: TMenuItem
        Caption = '画像ファイルの読み出し'
        ShortCut = 16460
        OnClick = N1Click
      end
      object N6: TMenuItem
        Caption = '-'
      end
      object N2: TMenuItem
        Caption = '操作'
        object N3: TMenuItem
          Caption = '先の画像を見る'
          ShortCut = 45
          OnClick = N3Click
        end
        object N4: TMenuItem
          Caption = '前の画像を見る'
          ShortCut = 46
          OnClick = N4Click
        end
        object First1: TMenuItem
          Caption = '最初の画像を見る'
          ShortCut = 36
          OnClick = First1Click
        end
        object Last1: TMenuItem
          Caption = '最後の画像を見る'
          ShortCut = 35
          OnClick = Last1Click
        end
      end
      object N7: TMenuItem
        Caption = '-'
      end
      object Keys1: TMenuItem
        Caption = '操作方法'
        OnClick = Keys1Click
      end
      object About1: TMenuItem
        Caption = 'バージョン情報'
        OnClick = About1Click
      end
      object N5: TMenuItem
        Caption = '-'
      end
      object Exit1: TMenuItem
        Caption = '終了'
        OnClick = Exit1Click
      end
    end
    object View1: TMenuItem
      Caption = '表示'
      object Fit1: TMenuItem
        Caption = '画面に合わせる'
        ShortCut = 48
        OnClick = Fit1Click
      end
      object ActualSize1: TMenuItem
        Caption = '実際のサイズ'
        ShortCut = 49
        OnClick = ActualSize1Click
      end
      object N8: TMenuItem
        Caption = '-'
      end
      object ZoomIn1: TMenuItem
        Caption = '拡大'
        ShortCut = 187
        OnClick = ZoomIn1Click
      end
      object ZoomOut1: TMenuItem
        Caption = '縮小'
        ShortCut = 189
        OnClick = ZoomOut1Click
      end
      object N9: TMenuItem
        Caption = '-'
      end
      object RotateRight1: TMenuItem
        Caption = '右に90度回転'
        ShortCut = 82
        OnClick = RotateRight1Click
      end
      object RotateLeft1: TMenuItem
        Caption = '左に90度回転'
        ShortCut = 8274
        OnClick = RotateLeft1Click
      end
      object N10: TMenuItem
        Caption = '-'
      end
      object FullScreen1: TMenuItem
        Caption = '全画面表示'
        ShortCut = 122
        OnClick = FullScreen1Click
      end
    end
    object kakusi1: TMenuItem
      Caption = 'kakusi'
      Visible = False
      object saki1: TMenuItem
        Caption = 'saki'
        ShortCut = 16467
        Visible = False
        OnClick = N3Click
      end
      object mae1: TMenuItem
        Caption = 'mae'
        ShortCut = 16449
        Visible = False
        OnClick = N4Click
      end
      object saki2: TMenuItem
        Caption = 'saki'
        ShortCut = 39
        Visible = False
        OnClick = N3Click
      end
      object saki3: TMenuItem
        Caption = 'saki'
        ShortCut = 34
        Visible = False
        OnClick = N3Click
      end
      object saki4: TMenuItem
        Caption = 'saki'
        ShortCut = 32
        Visible = False
        OnClick = N3Click
      end
      object mae2: TMenuItem
        Caption = 'mae'
        ShortCut = 37
        Visible = False
        OnClick = N4Click
      end
      object mae3: TMenuItem
        Caption = 'mae'
        ShortCut = 33
        Visible = False
        OnClick = N4Click
      end
      object mae4: TMenuItem
        Caption = 'mae'
        ShortCut = 8
        Visible = False
        OnClick = N4Click
      end
      object zengamen1: TMenuItem
        Caption = 'zengamen'
        ShortCut = 70
        Visible = False
        OnClick = FullScreen1Click
      end
      object modoru1: TMenuItem
        Caption = 'modoru'
        ShortCut = 27
        Visible = False
        OnClick = NormalScreen1Click
      end
      object owari1: TMenuItem
        Caption = 'owari'
        ShortCut = 81
        Visible = False
        OnClick = Exit1Click
      end
    end
  end
  object OpenDialog1: TOpenDialog
    Filter = '画像データ|*.bmp'
  end
  object SPIs1: TSPIs
    GraphicPreview = False
    SearchOptions = [spsSusieDir, spsAppDir]
  end
end
