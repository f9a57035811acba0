list(APPEND QZDEV_LIBS qz_screen qz_platform_screen_sim)
