# Fails when the media library's own audio codec registration was linked in.
file(READ ${MAP} map)
if(map MATCHES "libpjmedia-codec[^\n]*\\(audio_codecs\\.o\\)")
  message(FATAL_ERROR "the media library's audio_codecs.o is linked")
endif()
if(NOT map MATCHES "codec_registration\\.cpp\\.o")
  message(FATAL_ERROR "our codec registration object is not in the link")
endif()
