list(APPEND QZDEV_LIBS qz_offers qz_live qz_screen qz_platform_screen_sim)
