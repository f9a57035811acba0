list(APPEND QZDEV_LIBS qz_reader)
