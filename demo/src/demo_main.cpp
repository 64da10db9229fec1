// demo_main
