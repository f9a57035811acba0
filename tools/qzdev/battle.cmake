list(APPEND QZDEV_LIBS qz_live qz_reader)
