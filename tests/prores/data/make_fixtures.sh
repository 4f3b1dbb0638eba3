#!/bin/sh
# Regenerates the ProRes test frames and their reference decodes with ffmpeg.
# Each fixture NAME gives NAME.prores (one raw frame: size, "icpf", header,
# pictures) and NAME.yuv (ffmpeg's planar decode); manifest.txt lists
# "NAME REFERENCE_PIXEL_FORMAT" one per line.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > manifest.txt

# make NAME SIZE PROFILE SOURCE_FORMAT EXTRA_FILTER [encoder options...]
make() {
  name=$1; size=$2; profile=$3; fmt=$4; filt=$5; shift 5
  src="testsrc2=s=$size:r=1:d=1,noise=alls=12:allf=t,format=$fmt$filt"
  ffmpeg -nostdin -loglevel error -f lavfi -i "$src" -frames:v 1 \
    -c:v prores_ks -profile:v "$profile" -vendor vomk "$@" -y "$tmp/$name.mov"
  ffmpeg -nostdin -loglevel error -i "$tmp/$name.mov" -c:v copy -f rawvideo -y "$name.prores"
  ref=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$tmp/$name.mov")
  ffmpeg -nostdin -loglevel error -i "$tmp/$name.mov" -f rawvideo -pix_fmt "$ref" -y "$name.yuv"
  echo "$name $ref" >> manifest.txt
}

alpha=",geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(X,W/2),1023,mod(X*37+Y*11,1024))'"

for p in 0 1 2 3; do make prof$p 128x64 $p yuv422p10le ""; done
make prof4 128x64 4 yuv444p10le "" -alpha_bits 0
make prof5 128x64 5 yuv444p10le "" -alpha_bits 0
make alpha8 128x48 4 yuva444p10le "$alpha" -alpha_bits 8
make alpha16 128x48 4 yuva444p10le "$alpha" -alpha_bits 16
make tff422 96x70 3 yuv422p10le ",setfield=tff" -flags +ildct
make bff422 96x72 2 yuv422p10le ",setfield=bff" -flags +ildct
make tff4444 64x46 4 yuva444p10le "$alpha,setfield=tff" -flags +ildct -alpha_bits 16
make w16 16x16 2 yuv422p10le ""
make w104 104x24 3 yuv422p10le ""
make w1921 1921x16 3 yuv422p10le ""
make w1921a 1921x8 4 yuva444p10le "$alpha" -alpha_bits 8

# flat frames: a single colour, only DC coefficients
flat() {
  name=$1; profile=$2; fmt=$3; shift 3
  ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=0x3C80D0:s=64x32:r=1:d=1,format=$fmt" -frames:v 1 \
    -c:v prores_ks -profile:v "$profile" -vendor vomk "$@" -y "$tmp/$name.mov"
  ffmpeg -nostdin -loglevel error -i "$tmp/$name.mov" -c:v copy -f rawvideo -y "$name.prores"
  ref=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$tmp/$name.mov")
  ffmpeg -nostdin -loglevel error -i "$tmp/$name.mov" -f rawvideo -pix_fmt "$ref" -y "$name.yuv"
  echo "$name $ref" >> manifest.txt
}
flat flat422 3 yuv422p10le
flat flat4444 4 yuv444p10le -alpha_bits 0
