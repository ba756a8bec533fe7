#!/usr/bin/env bash
# Regenerates the picture fixtures of the media tests and their reference decodes.
#
# Each fixture is written by an independent encoder (netpbm, cjpeg, ImageMagick) from a few
# small synthetic source pictures; each reference (<fixture>.ref.pam) is that fixture decoded
# by an independent decoder (netpbm's converters, djpeg, tifftopnm). The tests decode the
# fixtures with Quarn's readers and compare the pixels with the references.
#
# Run from anywhere: media/tests/data/make_fixtures.sh
# Needs: netpbm, libjpeg-turbo-progs, imagemagick (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f ./*.png ./*.jpg ./*.gif ./*.pcx ./*.tga ./*.tif ./*.bmp ./*.ref.pam

# --- synthetic sources (plain netpbm text written by awk) -----------------------------------
# plain <kind> <width> <height> <maxval> <formula>: P2 (grey) or P3 (colour) picture whose
# samples at (x, y) the awk formula prints.
plain() {
    awk -v kind="$1" -v w="$2" -v h="$3" -v maxval="$4" "BEGIN {
        print kind; print w, h; print maxval
        for (y = 0; y < h; y++) for (x = 0; x < w; x++) { $5 }
    }"
}
W=37 H=23
plain P3 $W $H 255 'print (x * 7 + y * 3) % 256, (x * y * 5 + 11) % 256, (255 - x * 5 - y * 2 + 512) % 256' >"$work/rgb.ppm"
plain P3 $W $H 65535 'print (x * 1789 + y * 311) % 65536, (x * y * 977 + 5) % 65536, (65535 - x * 1500 - y * 800 + 131072) % 65536' >"$work/rgb16.ppm"
for maxval in 1 3 15 255; do
    plain P2 $W $H $maxval "print ((x + 2 * y) * 7) % ($maxval + 1)" >"$work/grey$maxval.pgm"
done
plain P2 $W $H 65535 'print (x * 1700 + y * 900) % 65536' >"$work/grey65535.pgm"
plain P2 $W $H 255 'print (x * 11 + y * 13) % 256' >"$work/alpha.pgm"
pamstack -tupletype=RGB_ALPHA "$work/rgb.ppm" "$work/alpha.pgm" >"$work/rgba.pam"
plain P3 $W $H 65535 'print (x * 1789) % 65536, (y * 2777) % 65536, (x * y * 97) % 65536' >"$work/rgb16b.ppm"
plain P2 $W $H 65535 'print (x * 1500 + y * 333) % 65536' >"$work/alpha16.pgm"
pamstack -tupletype=RGB_ALPHA "$work/rgb16b.ppm" "$work/alpha16.pgm" >"$work/rgba16.pam"
plain P2 $W $H 255 'print (x * 7 + y) % 256' >"$work/greyalpha_grey.pgm"
plain P2 $W $H 255 'print (x * 3 + y * 9) % 256' >"$work/greyalpha_alpha.pgm"
pamstack -tupletype=GRAYSCALE_ALPHA "$work/greyalpha_grey.pgm" "$work/greyalpha_alpha.pgm" >"$work/greya.pam"
# Alpha only fully opaque or fully clear, so compositing over a background is exact.
plain P2 $W $H 255 'print ((x + y) % 3) ? 255 : 0' >"$work/alpha_binary.pgm"
pamstack -tupletype=RGB_ALPHA "$work/rgb.ppm" "$work/alpha_binary.pgm" >"$work/rgba_binary.pam"
# A picture large enough for 1/2, 1/4 and 1/8 reductions.
plain P3 96 64 255 'print (x * 3 + y) % 256, (x * 2 + y * 4) % 256, ((x * 5 + y * 7) % 64) * 4' >"$work/big.ppm"

src=$work
pnmquant 16 "$src/rgb.ppm" >"$src/q16.ppm" 2>/dev/null
pnmquant 4 "$src/rgb.ppm" >"$src/q4.ppm" 2>/dev/null
pnmquant 200 "$src/rgb.ppm" >"$src/q200.ppm" 2>/dev/null
ppmtoppm <"$src/q4.ppm" | pnmquant 2 >"$src/q2.ppm" 2>/dev/null
pgmtopbm -threshold "$src/grey255.pgm" >"$src/bw.pbm"

ref() { # ref <fixture> <decoder command...>: writes <fixture>.ref.pam
    local fixture=$1
    shift
    "$@" | pamtopam >"$fixture.ref.pam"
}

# handmade <script> <input.ppm>: runs a perl script over a plain colour picture (@px holds its
# red, green, blue rows top first; $w, $h its size) and prints what the script writes. For
# layouts no encoder here writes (runs across rows, other bit-field masks, a gap before the
# pixels); their references still come from the independent decoders.
handmade() {
    perl -e '
        local $/; my @t = split /\s+/, <STDIN>; shift @t;
        our ($w, $h) = (shift @t, shift @t); shift @t;
        our @px = map { [ splice(@t, 0, 3 * $w) ] } 1 .. $h;
        binmode STDOUT;
        '"$1" <"$2"
}

# --- PNG (a gAMA of 1/2.2 makes the readers' gamma correction a no-op) --------------------
g=0.45455
pnmtopng -force -gamma $g "$src/bw.pbm" >png_grey1.png
pnmtopng -force -gamma $g "$src/grey3.pgm" >png_grey2.png
pnmtopng -force -gamma $g "$src/grey15.pgm" >png_grey4.png
pnmtopng -force -gamma $g "$src/grey255.pgm" >png_grey8.png
pnmtopng -force -gamma $g "$src/grey65535.pgm" >png_grey16.png
pnmtopng -gamma $g "$src/q2.ppm" >png_palette1.png
pnmtopng -gamma $g "$src/q4.ppm" >png_palette2.png
pnmtopng -gamma $g "$src/q16.ppm" >png_palette4.png
pnmtopng -gamma $g "$src/q200.ppm" >png_palette8.png
pnmtopng -force -gamma $g "$src/rgb.ppm" >png_rgb8.png
pnmtopng -force -gamma $g "$src/rgb16.ppm" >png_rgb16.png
pnmtopng -force -gamma $g -interlace "$src/rgb.ppm" >png_rgb8_interlaced.png
pamtopng -gamma $g "$src/rgba.pam" >png_rgba8.png
pamtopng -gamma $g "$src/rgba16.pam" >png_rgba16.png
pamtopng -gamma $g "$src/greya.pam" >png_grey_alpha8.png
pamtopng -gamma $g -background rgb:00/80/ff "$src/rgba_binary.pam" >png_rgba8_background.png
pnmtopng -force "$src/grey255.pgm" >png_grey8_no_gamma.png
# Palette entries that are clear (a tRNS chunk): read as colour with alpha.
pnmtopng -gamma $g -alpha "$src/alpha_binary.pgm" "$src/q16.ppm" >png_palette_transparent.png
for f in png_*.png; do ref "$f" pngtopam -alphapam "$f"; done

# --- JPEG -----------------------------------------------------------------------------------
cjpeg -quality 90 "$src/big.ppm" >jpeg_baseline.jpg
cjpeg -quality 90 -progressive "$src/big.ppm" >jpeg_progressive.jpg
cjpeg -quality 90 -progressive -sample 1x1 "$src/big.ppm" >jpeg_progressive_444.jpg
cjpeg -quality 90 -grayscale "$src/big.ppm" >jpeg_grey.jpg
cjpeg -quality 95 -sample 1x1 "$src/rgb.ppm" >jpeg_444_odd_size.jpg
cjpeg -quality 75 "$src/rgb.ppm" | wrjpgcom -comment "Harbour at dawn" >jpeg_comment.jpg
for f in jpeg_*.jpg; do ref "$f" djpeg -dct int -nosmooth "$f"; done
for s in 2 4 8; do
    djpeg -dct int -nosmooth -scale 1/$s jpeg_baseline.jpg | pamtopam >"jpeg_baseline.jpg.scale$s.ref.pam"
done

# --- GIF --------------------------------------------------------------------------------------
ppmtogif "$src/q200.ppm" >gif_colours8.gif 2>/dev/null
ppmtogif "$src/q16.ppm" >gif_colours4.gif 2>/dev/null
ppmtogif "$src/q2.ppm" >gif_colours1.gif 2>/dev/null
ppmtogif -interlace "$src/q200.ppm" >gif_interlaced.gif 2>/dev/null
convert "$src/q16.ppm" -interlace GIF gif_interlaced_magick.gif
convert -delay 20 "$src/q16.ppm" -delay 35 "$src/q4.ppm" -delay 50 "$src/q2.ppm" -loop 0 gif_animated.gif
# Without compression: a clear code every few codes.
ppmtogif -nolzw "$src/q4.ppm" >gif_clears_often.gif 2>/dev/null
for f in gif_*.gif; do ref "$f" giftopnm "$f"; done
for i in 2 3; do giftopnm -image=$i gif_animated.gif | pamtopam >"gif_animated.gif.frame$i.ref.pam"; done

# --- PCX ------------------------------------------------------------------------------------
ppmtopcx "$src/bw.pbm" >pcx_1bit.pcx 2>/dev/null
ppmtopcx -packed "$src/q16.ppm" >pcx_4bit_packed.pcx 2>/dev/null
ppmtopcx "$src/q16.ppm" >pcx_4bit_planes.pcx 2>/dev/null
ppmtopcx "$src/q200.ppm" >pcx_8bit.pcx 2>/dev/null
ppmtopcx -24bit "$src/rgb.ppm" >pcx_24bit.pcx 2>/dev/null
# 8 bits, lines of 38 bytes coded as one stream: runs go on from one line into the next.
handmade '
    my $bpl = $w + 1;
    my $hdr = pack("CCCC vvvv vv", 10, 5, 1, 8, 0, 0, $w - 1, $h - 1, 72, 72) . ("\0" x 48)
        . pack("CC vv", 0, 1, $bpl, 1);
    print $hdr, "\0" x (128 - length $hdr);
    my @s; for my $y (0 .. $h - 1) { push @s, (map { (int($_ / 9) + $y) % 7 } 0 .. $w - 1), 0 }
    for (my $i = 0; $i < @s;) {
        my $n = 1; $n++ while $i + $n < @s && $s[$i + $n] == $s[$i] && $n < 63;
        print pack("CC", 0xC0 | $n, $s[$i]); $i += $n;
    }
    print pack("C", 12), map { pack("CCC", 30 * $_ % 256, 255 - 30 * $_ % 256, 11 * $_) } 0 .. 255;
' "$src/rgb.ppm" >pcx_run_across_rows.pcx
for f in pcx_*.pcx; do ref "$f" pcxtoppm "$f"; done

# --- TGA ------------------------------------------------------------------------------------
pamtotga -name quarn -rgb -norle "$src/rgb.ppm" >tga_rgb24.tga
pamtotga -name quarn -rgb "$src/rgb.ppm" >tga_rgb24_rle.tga
pamtotga -name quarn -cmap -norle "$src/q200.ppm" >tga_colourmap.tga 2>/dev/null
pamtotga -name quarn -cmap "$src/q200.ppm" >tga_colourmap_rle.tga 2>/dev/null
pamtotga -name quarn -mono -norle "$src/grey255.pgm" >tga_grey.tga
pamtotga -name quarn -mono "$src/grey255.pgm" >tga_grey_rle.tga
pamtotga -name quarn -norle "$src/rgba.pam" >tga_rgba32.tga
pamtotga -name quarn "$src/rgba.pam" >tga_rgba32_rle.tga
# 24 bits, run-length coded as one stream: packets go on from one row into the next.
handmade '
    print pack("CCC vvC vvvv CC", 0, 0, 10, 0, 0, 0, 0, 0, $w, $h, 24, 0);
    my @p; for my $y (reverse 0 .. $h - 1) {
        for my $x (0 .. $w - 1) { my $k = int($x / 6); push @p, pack("CCC", 40 * $k % 256, 90, 200 - 7 * $y) }
    }
    for (my $i = 0; $i < @p;) {
        my $n = 1; $n++ while $i + $n < @p && $p[$i + $n] eq $p[$i] && $n < 128;
        if ($n > 1) { print pack("C", 0x80 | ($n - 1)), $p[$i]; $i += $n; next }
        my $j = $i + 1; $j++ while $j < @p && $j - $i < 128 && !($j + 1 < @p && $p[$j + 1] eq $p[$j]);
        print pack("C", $j - $i - 1), @p[$i .. $j - 1]; $i = $j;
    }
' "$src/rgb.ppm" >tga_run_across_rows.tga
for f in tga_*.tga; do ref "$f" tgatoppm "$f"; done
for f in tga_rgba32*.tga; do
    tgatoppm -alphaout="$work/alpha.pgm" "$f" >"$work/colour.ppm"
    pamstack -tupletype=RGB_ALPHA "$work/colour.ppm" "$work/alpha.pgm" >"$f.ref.pam"
done

# --- TIFF -----------------------------------------------------------------------------------
pamtotiff -none <"$src/rgb.ppm" >tiff_rgb_none.tif
pamtotiff -lzw <"$src/rgb.ppm" >tiff_rgb_lzw.tif
pamtotiff -flate <"$src/rgb.ppm" >tiff_rgb_deflate.tif
pamtotiff -lzw -predictor=2 -rowsperstrip=5 <"$src/rgb.ppm" >tiff_rgb_strips_predictor.tif
convert "$src/rgb.ppm" -compress jpeg -quality 92 tiff_rgb_jpeg.tif
convert "$src/rgb.ppm" -compress lzw -define tiff:tile-geometry=16x16 tiff_rgb_tiled.tif
convert "$src/rgb.ppm" -compress none -interlace plane -define tiff:rows-per-strip=4 tiff_rgb_planar.tif
convert "$src/rgb16.ppm" -compress zip tiff_rgb16.tif
pamtotiff -lzw <"$src/rgba.pam" >tiff_rgba.tif
pamtotiff -none -minisblack <"$src/grey255.pgm" >tiff_grey8.tif
pamtotiff -none -miniswhite <"$src/bw.pbm" >tiff_bw_miniswhite.tif
pamtotiff -none -minisblack <"$src/bw.pbm" >tiff_bw_minisblack.tif
pamtotiff -lzw -indexbits=4 <"$src/q16.ppm" >tiff_palette4.tif
pamtotiff -lzw -indexbits=8 <"$src/q200.ppm" >tiff_palette8.tif
# One compressed strip of more than 65,535 rows.
plain P2 1 66000 255 'print (y * 7) % 256' | pamtotiff -flate -rowsperstrip=66000 >tiff_tall_strip.tif
# A tile larger than the picture, uncompressed: readable only as the library reads mapped files.
convert "$src/rgb.ppm" -compress none -define tiff:tile-geometry=48x32 tiff_tile_larger_than_picture.tif
for f in tiff_*.tif; do ref "$f" tifftopnm "$f"; done
tifftopnm -alphaout="$work/alpha.pgm" tiff_rgba.tif >"$work/colour.ppm"
pamstack -tupletype=RGB_ALPHA "$work/colour.ppm" "$work/alpha.pgm" >tiff_rgba.tif.ref.pam

# --- BMP ------------------------------------------------------------------------------------
ppmtobmp -bpp=1 "$src/q2.ppm" >bmp_1bit.bmp
ppmtobmp -bpp=4 "$src/q16.ppm" >bmp_4bit.bmp
ppmtobmp -bpp=8 "$src/q200.ppm" >bmp_8bit.bmp
ppmtobmp -bpp=24 "$src/rgb.ppm" >bmp_24bit.bmp
convert "$src/rgb.ppm" -define bmp:subtype=RGB565 bmp_16bit_565.bmp
convert "$src/rgb.ppm" -define bmp:subtype=RGB555 bmp_16bit_555.bmp
# Bit fields other than 5-5-5 and 5-6-5: 4-4-4 with alpha, 5-5-5 with alpha, and 32-bit pixels
# in red, green, blue byte order (masks in a 108-byte header).
convert "$src/rgba.pam" -define bmp:subtype=ARGB4444 bmp_16bit_argb4444.bmp
convert "$src/rgba.pam" -define bmp:subtype=ARGB1555 bmp_16bit_argb1555.bmp
handmade '
    my $size = 4 * $w * $h;
    print "BM", pack("V vv V", 122 + $size, 0, 0, 122);
    print pack("V l< l< vv V V l< l< V V", 108, $w, $h, 1, 32, 3, $size, 2835, 2835, 0, 0);
    print pack("VVVV", 0x000000FF, 0x0000FF00, 0x00FF0000, 0), "sRGB", "\0" x 48;
    for my $y (reverse 0 .. $h - 1) { my $r = $px[$y]; print map { pack("CCCC", @$r[3 * $_ .. 3 * $_ + 2], 0) } 0 .. $w - 1 }
' "$src/rgb.ppm" >bmp_32bit_rgb_masks.bmp
# 24 bits with 10 bytes between the headers and the pixels, as the file header's offset says.
handmade '
    my $row = int(($w * 3 + 3) / 4) * 4; my $size = $row * $h;
    print "BM", pack("V vv V", 64 + $size, 0, 0, 64);
    print pack("V l< l< vv V V l< l< V V", 40, $w, $h, 1, 24, 0, $size, 2835, 2835, 0, 0), "Q" x 10;
    for my $y (reverse 0 .. $h - 1) {
        my $r = $px[$y]; my $line = join "", map { pack("CCC", reverse @$r[3 * $_ .. 3 * $_ + 2]) } 0 .. $w - 1;
        print $line, "\0" x ($row - length $line);
    }
' "$src/rgb.ppm" >bmp_pixel_offset.bmp
for f in bmp_*.bmp; do ref "$f" bmptopnm "$f"; done
# bmptopnm takes 32-bit pixels as blue, green, red whatever the masks say; ImageMagick reads them.
ref bmp_32bit_rgb_masks.bmp convert bmp_32bit_rgb_masks.bmp ppm:-

ls -l | awk '$5 > 100000 { print "too large: " $9; bad = 1 } END { exit bad }'
echo "fixtures written to $(pwd)"
