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
