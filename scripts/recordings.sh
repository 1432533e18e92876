# shellcheck shell=bash
# The speech that tables and models are trained on. Sourced after common.sh.

speech=$cache/speech-training

# Joins the files named on the standard input, in a fixed order, into one file of raw 16 kHz samples.
join_recordings() {
  local list=$speech/list.txt
  LC_ALL=C sort | sed "s/.*/file '&'/" >"$list"
  ffmpeg -nostdin -y -f concat -safe 0 -i "$list" -ac 1 -ar 16000 -f s16le "$speech/partial/$1.pcm"
}

fetch_recordings() {
  mkdir -p "$speech/partial"
  cd "$speech"
  apt-get "${apt_options[@]}" download festvox-ru asterisk-core-sounds-en-g722 asterisk-core-sounds-it-g722
  for package in *.deb; do dpkg -x "$package" unpacked; done
  local share=$speech/unpacked/usr/share
  find "$share/festival" -name '*.wav' | join_recordings russian
  find "$share"/asterisk/sounds/en_* -name '*.g722' -not -path '*/silence/*' | join_recordings english
  find "$share"/asterisk/sounds/it_* -name '*.g722' -not -path '*/silence/*' | join_recordings italian
  rm -r unpacked list.txt ./*.deb
  mv partial recordings
}

# Leaves one file for each talker in $speech/recordings.
provide_recordings() {
  if [ ! -d "$speech/recordings" ]; then
    echo "Fetching the recordings"
    install_packages ffmpeg
    update_package_lists
    quietly speech-recordings "cannot fetch the recordings" fetch_recordings
  fi
}
